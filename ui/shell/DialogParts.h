// Pieces the modal dialogs share: the seam through which a test answers a dialog in place of the
// operator, and captions written in English that the dialog translates once it is built.
#pragma once

#include "ui/shell/TouchStyle.h"
#include "ui/shell/Translation.h"

#include <QLabel>
#include <QString>

#include <functional>

namespace quorvel::ui::dialog_parts {

// One answer per dialog signature, set through the dialog's setAutoAnswer.
template <class T> std::function<T>& seam() {
    static std::function<T> f;
    return f;
}

inline QString inLanguage(const char* english) {
    return Translation::fromEnglish(QString::fromUtf8(english));
}

// Captions are built in English; each dialog is translated as a whole once it is built.
inline QLabel* dialogTitle(const char* english, QWidget* parent) {
    auto* t = new QLabel(QString::fromUtf8(english), parent);
    t->setObjectName("lbl_Title");
    SetPointSize(t, 14, true);
    return t;
}

} // namespace quorvel::ui::dialog_parts
