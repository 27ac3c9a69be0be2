// The screen side of board messages that must reach the operator as an error box with an OK
// button. The user-interface layer implements it; tests record what would have been shown.
#pragma once

#include <string>

namespace quorvel::io {

class BoardMessagePort {
public:
    virtual ~BoardMessagePort() = default;
    virtual void ShowBoardMessage(const std::string& text) = 0;
};

} // namespace quorvel::io
