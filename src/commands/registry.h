#pragma once

namespace wexa {

class CommandTable;

// The one place where every area adds its command bodies.
void register_all_commands(CommandTable& table);

}  // namespace wexa
