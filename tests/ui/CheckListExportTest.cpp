// The wound-care export writes the check list's items as the check list screen shows them.
#include "UiTestSupport.h"
#include "app/WoundCare.h"
#include "ui/run/TF_NoteDialog.h"

#include <QLabel>
#include <gtest/gtest.h>

namespace quorvel::ui {
namespace {

class CheckListExport : public ::testing::Test, public test::UiFixture {};

TEST_F(CheckListExport, CaptionsAreTheScreensItemsInOrder) {
    TF_CheckList list;
    std::vector<std::string> shown;
    for (const QLabel* l : list.findChildren<QLabel*>())
        shown.push_back(l->text().toStdString());
    const auto& captions = app::CheckListCaptions();
    auto at = shown.begin();
    for (const auto& c : captions) {
        at = std::find(at, shown.end(), c);
        ASSERT_NE(at, shown.end()) << c;
    }
}

} // namespace
} // namespace quorvel::ui
