/*
 * Forwards each translation to the i18n dictionary lookup over the site's data modules.
 */
#include "ui/shell/DictionaryTranslator.h"

#include "i18n/Dictionary.h"

namespace quorvel::ui {

std::string DictionaryTranslator::Translate(int from, int to, const std::string& text) {
    return i18n::Translate(dm_, from, to, text);
}

} // namespace quorvel::ui
