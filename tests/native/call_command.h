#pragma once
// Runs a command body the way the dispatcher does for a sync call: its
// arguments read from `args`, then the body, on the calling thread. Also the
// runner that lets a real dispatcher run async bodies in a test.
#include <string>

#include "lib/dispatcher.h"

namespace wexa::testing {

// Runs async bodies at once on the calling thread; their answers arrive once
// the fake app's posted work is drained.
class InlineRunner : public TaskRunner {
 public:
  void submit(std::function<void()> task) override { task(); }
};

inline Result<Json> call_command(const CommandTable& table, CommandContext& ctx, const std::string& name,
                                 const Json& args) {
  const Command* command = table.find(name);
  if (!command) return fail("no command " + name);
  auto read = read_args(name, command->args, &args);
  if (!read) return std::move(read).take_error();
  return command->body(read.value(), ctx);
}

}  // namespace wexa::testing
