// Files that appear whole or not at all: written under a temporary name in
// the same folder, then renamed over the final name.
#pragma once

#include <string>
#include <string_view>

namespace output {

// The temporary name a file is written under before it takes its own: the
// name, ".part.", this process's id and a number no other call in this
// process gets. Processes of one batch rebuild the same batch page at the
// same moment; each writes its own temporary file, and the last rename wins
// whole.
std::string partialName(const std::string& path);

// Writes `bytes` to `path` through its temporary name. On a failure the
// temporary file is removed and SysError names the path.
void writeFileAtomically(const std::string& path, std::string_view bytes);

}  // namespace output
