#pragma once
// The single entry through which the page reaches native commands: a name and
// one JSON object of arguments in, a JSON answer or an error text out.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <variant>
#include <vector>

#include "commands/app.h"
#include "commands/app_state.h"
#include "commands/result.h"

namespace wexa {

enum class ArgKind { Text, Flag, Number, Count, TextList };

struct ArgSpec {
  std::string key;
  ArgKind kind;
};

// The arguments of one call, read in the order the command declares them.
class Args {
 public:
  using Value = std::variant<std::string, bool, double, uint32_t, std::vector<std::string>>;
  explicit Args(std::vector<Value> values) : values_(std::move(values)) {}

  const std::string& text(size_t i) const { return std::get<std::string>(values_.at(i)); }
  bool flag(size_t i) const { return std::get<bool>(values_.at(i)); }
  double number(size_t i) const { return std::get<double>(values_.at(i)); }
  uint32_t count(size_t i) const { return std::get<uint32_t>(values_.at(i)); }
  const std::vector<std::string>& texts(size_t i) const {
    return std::get<std::vector<std::string>>(values_.at(i));
  }

 private:
  std::vector<Value> values_;
};

struct CommandContext {
  App& app;
  AppState& state;
  // Requested when the runner of an async body shuts down; bodies that block
  // for long (network requests) give up when it is.
  std::stop_token stop = {};
};

// Sync bodies run on the main thread; Async ones on the worker pool; Network
// ones, whose requests may block until their time limit, on a small runner of
// their own so they can never hold the threads the other bodies need.
enum class Mode { Sync, Async, Network };

using CommandBody = std::function<Result<Json>(const Args&, CommandContext&)>;

struct Command {
  std::string name;
  std::vector<ArgSpec> args;
  Mode mode;
  CommandBody body;
};

// Each area of commands adds its bodies here; a name that nobody added is
// simply "not found".
class CommandTable {
 public:
  void sync(std::string name, std::vector<ArgSpec> args, CommandBody body);
  void async(std::string name, std::vector<ArgSpec> args, CommandBody body);
  // An async body that blocks on HTTP requests.
  void network(std::string name, std::vector<ArgSpec> args, CommandBody body);
  const Command* find(const std::string& name) const;
  std::vector<std::string> names() const;

 private:
  std::map<std::string, Command> commands_;
};

// Where async bodies run; the real one is a pool of worker threads.
class TaskRunner {
 public:
  virtual ~TaskRunner() = default;
  virtual void submit(std::function<void()> task) = 0;
  // The token handed to the bodies this runner runs.
  virtual std::stop_token stop_token() const { return {}; }
};

// How a JSON value is named in an argument error ("integer `1`", "map", ...).
std::string describe_json(const Json& value);

// Reads every declared argument from `object`, stopping at the first that
// cannot be read. `object` is null when the call carried raw bytes.
Result<Args> read_args(const std::string& command, const std::vector<ArgSpec>& specs,
                       const Json* object);

class Dispatcher {
 public:
  using Reply = std::function<void(Result<Json>)>;

  Dispatcher(const CommandTable& table, App& app, AppState& state, TaskRunner& runner,
             TaskRunner& network_runner)
      : table_(table), app_(app), state_(state), runner_(runner), network_runner_(network_runner) {}
  // One runner for both kinds of async body (tests).
  Dispatcher(const CommandTable& table, App& app, AppState& state, TaskRunner& runner)
      : Dispatcher(table, app, state, runner, runner) {}

  // Called on the main thread. Sync bodies answer before this returns; async
  // ones answer later, again on the main thread. A null `payload` pointer
  // means the call carried raw bytes instead of an argument object.
  void call(const std::string& name, const Json* payload, Reply reply);

 private:
  const CommandTable& table_;
  App& app_;
  AppState& state_;
  TaskRunner& runner_;
  TaskRunner& network_runner_;
};

// The two commands the dispatcher answers itself.
void register_builtin_commands(CommandTable& table);

}  // namespace wexa
