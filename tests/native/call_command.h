#pragma once
// Runs a command body the way the dispatcher does for a sync call: its
// arguments read from `args`, then the body, on the calling thread.
#include <string>

#include "lib/dispatcher.h"

namespace wexa::testing {

inline Result<Json> call_command(const CommandTable& table, CommandContext& ctx, const std::string& name,
                                 const Json& args) {
  const Command* command = table.find(name);
  if (!command) return fail("no command " + name);
  auto read = read_args(name, command->args, &args);
  if (!read) return std::move(read).take_error();
  return command->body(read.value(), ctx);
}

}  // namespace wexa::testing
