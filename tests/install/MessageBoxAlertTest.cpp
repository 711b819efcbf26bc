/*
 * Shows real modal alerts through showMessageBoxAlert and checks what the user sees and which
 * button index comes back. The call returns only after the box has been closed, so answerAlert
 * starts a timer first, and that timer finds the open box and runs the test's action on it. The
 * actions check the box from inside and then close it with a click or a key, which lets the call
 * return its answer.
 */
#include "install/LinuxInstallPlatform.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

namespace berthline::test {
namespace {

// Waits for the modal message box, hands it to `act`, and returns what
// showMessageBoxAlert answered.
int answerAlert(const Alert& alert, const std::function<void(QMessageBox&)>& act) {
    // Set before act runs, so that a later tick, even one fired while act is still working, cannot
    // act on the box twice.
    bool acted = false;
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box && !acted && box->isVisible()) {
            acted = true;
            act(*box);
        }
    });
    // Has to run before the next call, which blocks until the box is closed; from then on only the
    // timer can reach the box.
    poll.start();
    int answer = showMessageBoxAlert(alert);
    EXPECT_TRUE(acted) << "the alert never showed";
    return answer;
}

// The answers count along the button list: 0 is the move, 1 is Don't Move.
const Alert kOffer{QStringLiteral("Move to Applications Folder?"),
                   QStringLiteral("Berthline works best when run from the Applications folder."),
                   {QStringLiteral("Move to Applications"), QStringLiteral("Don't Move")},
                   AlertStyle::Informational};

TEST(MessageBoxAlertTest, ShowsTheTextsWithTheFirstButtonAsDefault) {
    answerAlert(kOffer, [](QMessageBox& box) {
        EXPECT_EQ(box.text(), kOffer.message);
        EXPECT_EQ(box.informativeText(), kOffer.informativeText);
        EXPECT_EQ(box.icon(), QMessageBox::Information);
        ASSERT_NE(box.defaultButton(), nullptr);
        EXPECT_EQ(box.defaultButton()->text(), QStringLiteral("Move to Applications"));
        EXPECT_EQ(box.buttons().size(), 2);
        box.defaultButton()->click();
    });

    // Only the style differs from kOffer, so a changed icon can come from nothing else.
    Alert warning = kOffer;
    warning.style = AlertStyle::Warning;
    answerAlert(warning, [](QMessageBox& box) {
        EXPECT_EQ(box.icon(), QMessageBox::Warning);
        box.defaultButton()->click();
    });
}

// A path in an error is shown as it is spelled, never read as markup.
TEST(MessageBoxAlertTest, ShowsTextsAsPlainText) {
    // Holds both a tag and an entity: read as markup, the <b> would vanish and &amp; would shrink
    // to a single character.
    Alert alert{QStringLiteral("Couldn't Install Berthline"),
                QStringLiteral("Could not copy \u201C/home/ann/<b>x</b>&amp;.app\u201D"),
                {QStringLiteral("OK")},
                AlertStyle::Warning};
    answerAlert(alert, [&](QMessageBox& box) {
        int shown = 0;
        for (QLabel* label : box.findChildren<QLabel*>()) {
            if (label->text() == alert.informativeText || label->text() == alert.message) {
                EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
                ++shown;
            }
        }
        // One label for the message and one for the informative text; without the count, the test
        // would pass if no label matched.
        EXPECT_EQ(shown, 2);
        box.defaultButton()->click();
    });
}

TEST(MessageBoxAlertTest, ReturnsThePressedButton) {
    struct Case {
        const char* name;
        std::function<void(QMessageBox&)> act;
        int answer;
    };
    auto clickText = [](const QString& text) {
        // Copies the text, because the returned action runs long after clickText's argument is
        // gone.
        return [text](QMessageBox& box) {
            for (QAbstractButton* button : box.buttons()) {
                if (button->text() == text) {
                    button->click();
                    return;
                }
            }
            ADD_FAILURE() << "no button " << text.toStdString();
            // Closes the box even though no button matched, so the test fails instead of hanging
            // in the alert.
            box.reject();
        };
    };
    const std::vector<Case> cases = {
        {"first button", clickText(QStringLiteral("Move to Applications")), 0},
        {"second button", clickText(QStringLiteral("Don't Move")), 1},
        {"Return takes the default",
         [](QMessageBox& box) { QTest::keyClick(&box, Qt::Key_Return); }, 0},
        {"Escape declines", [](QMessageBox& box) { QTest::keyClick(&box, Qt::Key_Escape); }, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(answerAlert(kOffer, c.act), c.answer) << c.name;
    }
}

} // namespace
} // namespace berthline::test
