// What the screen tests share: an offscreen QApplication, a small dictionary, and a message
// dialog that fails the test when it shows something nobody expected.
#pragma once

#include "ui/shell/Translation.h"

#include <map>
#include <string>
#include <vector>

namespace quorvel::ui::test {

// English -> Spanish (language 3) and Japanese (2); anything else is "Undefined", and unknown
// English texts are remembered as the real dictionary would add them.
class FakeDictionary : public TextTranslator {
public:
    std::string Translate(int from, int to, const std::string& text) override;

    std::map<std::string, std::string> spanish;
    std::map<std::string, std::string> japanese;
    std::vector<std::string> added;
    int lookups = 0;

private:
    std::map<std::string, std::string>* column(int language);
};

// Installs the dictionary and the failing dialog handler for one test, and resets the
// current language afterwards.
class UiFixture {
public:
    UiFixture();
    ~UiFixture();
    FakeDictionary dictionary;
};

} // namespace quorvel::ui::test
