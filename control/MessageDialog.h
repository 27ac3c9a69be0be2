// The console's message dialog: title and text in English, translated by the dialog itself.
// During a run the engine never waits on it: errors and notices are shown without blocking and
// the run tick goes on.
#pragma once

#include <string>

namespace quorvel::control {

class MessageDialog {
public:
    virtual ~MessageDialog() = default;
    virtual void ShowError(const std::string& title, const std::string& text) = 0;
    virtual void ShowInfo(const std::string& title, const std::string& text) = 0;
};

} // namespace quorvel::control
