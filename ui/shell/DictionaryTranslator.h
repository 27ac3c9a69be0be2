// The screens' translator over the site's dictionary table.
#pragma once

#include "ui/shell/Translation.h"

namespace quorvel::store {
class TDataModules;
}

namespace quorvel::ui {

class DictionaryTranslator : public TextTranslator {
public:
    explicit DictionaryTranslator(store::TDataModules& dm) : dm_(dm) {}
    std::string Translate(int from, int to, const std::string& text) override;

private:
    store::TDataModules& dm_;
};

} // namespace quorvel::ui
