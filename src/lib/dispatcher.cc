/*
 * Maps command names to their bodies and runs them for the page. A call is looked up in the table,
 * its JSON arguments are read in declared order into typed values, and the body runs either at
 * once or on one of two runners, depending on its mode. Either way the reply is made on the main
 * thread, with the body's answer or an error text. The table has to be filled before calls arrive,
 * and it and the dispatcher must outlive the tasks they start.
 */
#include "lib/dispatcher.h"

#include "commands/update/updater.h"

#include <limits>

namespace wexa {

void CommandTable::sync(std::string name, std::vector<ArgSpec> args, CommandBody body) {
  // The key is copied first because name is moved into the command on the next line. Adding a name
  // again replaces the earlier command.
  std::string key = name;
  commands_[key] = Command{std::move(name), std::move(args), Mode::Sync, std::move(body)};
}

void CommandTable::async(std::string name, std::vector<ArgSpec> args, CommandBody body) {
  std::string key = name;
  commands_[key] = Command{std::move(name), std::move(args), Mode::Async, std::move(body)};
}

void CommandTable::network(std::string name, std::vector<ArgSpec> args, CommandBody body) {
  std::string key = name;
  commands_[key] = Command{std::move(name), std::move(args), Mode::Network, std::move(body)};
}

// Answers null for an unknown name. The pointer leads into the map, where adding other commands
// does not move it.
const Command* CommandTable::find(const std::string& name) const {
  auto it = commands_.find(name);
  return it == commands_.end() ? nullptr : &it->second;
}

std::vector<std::string> CommandTable::names() const {
  std::vector<std::string> out;
  for (const auto& [name, _] : commands_) out.push_back(name);
  return out;
}

std::string describe_json(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
      return "integer `" + value.dump() + "`";
    case Json::value_t::number_float:
      return "floating point `" + value.dump() + "`";
    case Json::value_t::string:
      // dump adds the quotes and escapes, so the text hi is named as string "hi".
      return "string " + value.dump();
    case Json::value_t::array:
      return "sequence";
    case Json::value_t::object:
      return "map";
    default:
      return "bytes";
  }
}

namespace {

const char* kind_name(ArgKind kind) {
  switch (kind) {
    case ArgKind::Text: return "a string";
    case ArgKind::Flag: return "a boolean";
    case ArgKind::Number: return "f64";
    case ArgKind::Count: return "u32";
    case ArgKind::TextList: return "a sequence";
  }
  return "";
}

// For the number 1 where text is wanted: "invalid type: integer `1`, expected a string".
std::string wrong_type(const Json& found, const char* wanted) {
  return "invalid type: " + describe_json(found) + ", expected " + wanted;
}

// Answers the value, or the reason it cannot be read.
Result<Args::Value> read_one(ArgKind kind, const Json& v) {
  // A value of the wrong kind breaks out of its case to the shared error at the end; a case
  // returns its own error only when it can say more.
  switch (kind) {
    case ArgKind::Text:
      if (v.is_string()) return Args::Value{v.get<std::string>()};
      break;
    case ArgKind::Flag:
      if (v.is_boolean()) return Args::Value{v.get<bool>()};
      break;
    case ArgKind::Number:
      // Whole numbers are taken too: 3 is read as 3.0.
      if (v.is_number()) return Args::Value{v.get<double>()};
      break;
    case ArgKind::Count:
      // A decimal point or exponent makes a float, even for a whole value.
      if (v.is_number_unsigned()) {
        uint64_t n = v.get<uint64_t>();
        // 4294967295 is the largest count that passes; 4294967296 is refused rather than cut down
        // to 0.
        if (n <= std::numeric_limits<uint32_t>::max()) return Args::Value{static_cast<uint32_t>(n)};
        return fail("invalid value: " + describe_json(v) + ", expected u32");
      }
      // Unsigned values were dealt with above, so only signed ones get here: -1 is refused, while
      // a signed 5 is still a valid count.
      if (v.is_number_integer()) {
        int64_t n = v.get<int64_t>();
        if (n >= 0 && n <= std::numeric_limits<uint32_t>::max())
          return Args::Value{static_cast<uint32_t>(n)};
        return fail("invalid value: " + describe_json(v) + ", expected u32");
      }
      break;
    case ArgKind::TextList:
      if (v.is_array()) {
        std::vector<std::string> items;
        for (const auto& item : v) {
          // One bad item fails the whole list, and the error names that item, not the list.
          if (!item.is_string()) return fail(wrong_type(item, "a string"));
          items.push_back(item.get<std::string>());
        }
        return Args::Value{std::move(items)};
      }
      break;
  }
  return fail(wrong_type(v, kind_name(kind)));
}

}  // namespace

Result<Args> read_args(const std::string& command, const std::vector<ArgSpec>& specs,
                       const Json* object) {
  std::vector<Args::Value> values;
  for (const auto& spec : specs) {
    auto prefix = "invalid args `" + spec.key + "` for command `" + command + "`: ";
    // Tested inside the loop, so a command that declares no arguments can still be called with raw
    // bytes.
    if (!object) {
      return fail(prefix + "command " + command + " expected a value for key " + spec.key +
                  " but the IPC call used a bytes payload");
    }
    // A payload that is JSON but not an object, such as an array, is reported as lacking the key.
    auto it = object->is_object() ? object->find(spec.key) : object->end();
    if (it == object->end()) {
      return fail(prefix + "command " + command + " missing required key " + spec.key);
    }
    auto value = read_one(spec.kind, *it);
    if (!value) return fail(prefix + value.error());
    // Pushed in the order of the specs, which is what lets a body ask Args for an argument by its
    // position.
    values.push_back(std::move(value.value()));
  }
  return Args(std::move(values));
}

void Dispatcher::call(const std::string& name, const Json* payload, Reply reply) {
  const Command* command = table_.find(name);
  if (!command) {
    reply(fail("Command " + name + " not found"));
    return;
  }
  if (command->mode == Mode::Sync) {
    auto args = read_args(command->name, command->args, payload);
    if (!args) {
      reply(std::move(args).take_error());
      return;
    }
    // No stop token is passed here, so a sync body sees one that never asks it to stop.
    CommandContext ctx{app_, state_};
    reply(command->body(args.value(), ctx));
    return;
  }
  // The task owns copies of everything it reads: the call returns at once.
  std::optional<Json> owned;
  if (payload) owned = *payload;
  TaskRunner& runner = command->mode == Mode::Network ? network_runner_ : runner_;
  // The command is captured as a pointer into the table and the runner by reference, so only the
  // payload and the reply belong to the task.
  runner.submit([this, &runner, command, owned = std::move(owned), reply = std::move(reply)]() mutable {
    // Arguments are read on the runner here, so even a bad argument is answered later and not
    // before call returns.
    auto args = read_args(command->name, command->args, owned ? &*owned : nullptr);
    // The token comes from the runner that does the work, so shutting that runner down reaches the
    // body.
    CommandContext ctx{app_, state_, runner.stop_token()};
    auto answer = args ? command->body(args.value(), ctx) : Result<Json>(std::move(args).take_error());
    // The reply goes back through the main thread, whichever runner made the answer.
    app_.post_to_main([reply = std::move(reply), answer = std::move(answer)]() mutable {
      reply(std::move(answer));
    });
  });
}

void register_builtin_commands(CommandTable& table) {
  table.sync("can_self_update", {}, [](const Args&, CommandContext&) -> Result<Json> {
    return Json(can_self_update(own_program_path()));
  });
  table.sync("debug_monitors", {}, [](const Args&, CommandContext&) -> Result<Json> {
    return Json("");
  });
}

}  // namespace wexa
