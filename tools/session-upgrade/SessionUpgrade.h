#pragma once

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

// Brings an Ardour session saved with the framework's LV2 build (0.15.6 and before) to our own
// LV2 binding, which took over its URI. Ardour restores a plug-in's state without port values and
// keys automation by port, so such a session opens with every control of ours at its default and
// its automation, keyed by the old property URIs, dropped. The session file is edited as text:
// what is not ours stays byte for byte as Ardour wrote it.
namespace sessionupgrade
{
// The text of the state.ttl that a processor's state folder holds, by the processor's id and the
// folder's name (plugins/ID/FOLDER/state.ttl beside the session file); nothing if there is none.
using StateReader =
    std::function<std::optional<std::string> (const std::string& processorId, const std::string& stateFolder)>;

struct Result
{
    // The session's text, upgraded; the same text if there was nothing to upgrade.
    std::string text;
    // One line for each of our processors: what was done to it, or why nothing was.
    std::vector<std::string> notes;
    bool changed = false;
    // Why the session cannot be upgraded; the text is then the one given.
    std::optional<std::string> error;
};

Result upgrade (const std::string& sessionText, const StateReader& readState);

// The program tesk-upgrade-ardour-session: its arguments without the program's name; returns the
// exit status.
int run (const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err);
} // namespace sessionupgrade
