/*
 * Tests workspace widgets by building them on their own, feeding them text, clicks and key
 * presses, and reading back what they show. In the picker tests a store over a temporary directory
 * fills the picker's popup list; a choice made there goes into the store's settings and comes back
 * as the picker's text. Two helpers turn the popup's flat list into group counts and find rows by
 * name. The test class keeps no state, so each test builds its own widgets and none depends on
 * another having run.
 */
#include "tempdatadir.h"

#include "refine/builtintemplates.h"
#include "storage/appstore.h"
#include "storage/localstorage.h"
#include "ui/providers/providererrordialog.h"
#include "ui/templates/descriptionmarkup.h"
#include "ui/templates/templatehovercard.h"
#include "ui/templates/templatepicker.h"
#include "ui/templates/templatepickerpopup.h"
#include "ui/workspace/appheader.h"
#include "ui/workspace/comparedialog.h"
#include "ui/workspace/versionhovercard.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <memory>

using namespace quilltide;
using namespace quilltide::test;

namespace {

// A store outside the host, holding the built-in templates.
struct Store {
    // The order of these members matters: storage needs the path from data, and store is built on
    // storage. Destruction runs backwards, so the store goes first and the directory last.
    TempDataDir data;
    LocalStorage storage{data.paths().localStorageFile()};
    AppStore store{storage, BuiltInTemplates::all(), nullptr, nullptr};
};

// One heading of the popup list with the number of entries under it. The defaulted comparison is
// what lets QCOMPARE check whole lists of groups.
struct Group {
    QString label;
    int entries = 0;
    bool operator==(const Group &) const = default;
};

// Rebuilds the grouping from the flat list: a heading opens a group and each later row adds one to
// the last group. Rows "A" (heading), x, y, "B" (heading) give A with 2 and B with 0.
QList<Group> groups(const QListWidget *list) {
    QList<Group> result;
    for (int row = 0; row < list->count(); ++row) {
        const QListWidgetItem *item = list->item(row);
        // A heading is told apart by having no item flags at all, so it can be neither selected
        // nor enabled. Rows that come before the first heading have no group and are not counted.
        if (item->flags() == Qt::NoItemFlags)
            result.append({item->text(), 0});
        else if (!result.isEmpty())
            ++result.last().entries;
    }
    return result;
}

// Takes the first row whose text matches exactly, headings included. The result is null when there
// is no such row, and the tests use it unchecked, so a renamed template crashes them instead of
// failing a comparison.
QListWidgetItem *entry(const QListWidget *list, const QString &name) {
    for (int row = 0; row < list->count(); ++row)
        if (list->item(row)->text() == name)
            return list->item(row);
    return nullptr;
}

} // namespace

namespace QTest {
// Lets a failed QCOMPARE print a group, for example "Mine (1)". QTest frees the returned text with
// delete[], so it has to be a qstrdup copy and not a pointer into the temporary string.
template <> char *toString(const Group &group) {
    return qstrdup(qPrintable(QStringLiteral("%1 (%2)").arg(group.label).arg(group.entries)));
}
} // namespace QTest

// Qt Test runs the private slots in the order they are declared. A slot whose name ends in _data
// fills the table for the slot of the same name, which then runs once per row.
class TestWorkspaceParts : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Runs before every test function and every data row. It has to be repeated because Qt Test
    // drops the warning patterns when a test function ends.
    void init() {
        // The negative lookahead matches any warning except those that begin with the
        // propagateSizeHints message, which some platform plugins print when a window is shown.
        // Any other warning fails the running test.
        QTest::failOnWarning(QRegularExpression(
            QStringLiteral("^(?!This plugin does not support propagateSizeHints).*")));
    }

    void descriptionMarkup_data() {
        QTest::addColumn<QString>("description");
        QTest::addColumn<QString>("html");
        QTest::newRow("plain") << "a < b & c"
                               << "a &lt; b &amp; c";
        QTest::newRow("bold") << "x **y** z"
                              << "x <b>y</b> z";
        // Bold text that reads exactly "Best for:" gets a line break in front of it. The space
        // before the bold stays, so the break follows "Improver. " with its blank.
        QTest::newRow("best for breaks the line") << "Improver. **Best for:** anything"
                                                  << "Improver. <br><b>Best for:</b> anything";
        // Without the colon the same words are ordinary bold text and get no break.
        QTest::newRow("only exactly Best for:") << "**Best for**"
                                                << "<b>Best for</b>";
        QTest::newRow("unclosed stays") << "**open and *one*"
                                        << "**open and *one*";
        // Four asterisks are an opening and a closing mark with nothing between them, so they stay
        // as typed instead of becoming an empty bold tag.
        QTest::newRow("empty bold is text") << "a **** b"
                                            << "a **** b";
        QTest::newRow("line feeds kept") << "one\ntwo"
                                         << "one<br>two";
        // The user's angle brackets are escaped while the bold tags around them remain real
        // markup, so a description cannot bring in HTML of its own.
        QTest::newRow("escaped inside bold") << "**<i>**"
                                             << "<b>&lt;i&gt;</b>";
    }
    void descriptionMarkup() {
        QFETCH(QString, description);
        QFETCH(QString, html);
        QCOMPARE(DescriptionMarkup::toHtml(description), html);
    }

    void headerBadgeText_data() {
        QTest::addColumn<QString>("accelerator");
        QTest::addColumn<QString>("platform");
        QTest::addColumn<QString>("shown");
        QTest::newRow("default, linux") << "CommandOrControl+Shift+Q"
                                        << "linux"
                                        << "Ctrl + Shift + Q";
        QTest::newRow("default, macos") << "CommandOrControl+Shift+Q"
                                        << "macos"
                                        << "Cmd + Shift + Q";
        QTest::newRow("default, windows") << "CommandOrControl+Shift+Q"
                                          << "windows"
                                          << "Ctrl + Shift + Q";
        // Only the first CommandOrControl is turned into the platform's key; a second one is shown
        // as written.
        QTest::newRow("first occurrence only") << "CommandOrControl+CommandOrControl+K"
                                               << "linux"
                                               << "Ctrl + CommandOrControl + K";
        // Splitting at the plus sign leaves " Space" with its leading blank. Joined again with " +
        // ", that gives two blanks before the word.
        QTest::newRow("parts not trimmed") << "Alt+ Space"
                                           << "linux"
                                           << "Alt +  Space";
    }
    void headerBadgeText() {
        QFETCH(QString, accelerator);
        QFETCH(QString, platform);
        QFETCH(QString, shown);
        QCOMPARE(AppHeader::badgeText(accelerator, platform), shown);
    }

    void headerBadgeOnlyWhileEnabledWithAShortcut() {
        AppHeader header;
        header.resize(1000, 60);
        header.show();
        // Enabled and with a shortcut, but not yet registered: the badge stays hidden until
        // setHotkeyRegistered(true) follows.
        header.setHotkey({true, "CommandOrControl+Shift+Q"}, "macos");
        QVERIFY(!header.hotkeyBadge()->isVisible());
        header.setHotkeyRegistered(true);
        QCOMPARE(header.hotkeyText(), QString("Cmd + Shift + Q"));
        // Nothing has withdrawn the registration, so here the disabled setting alone has to hide
        // the badge, and in the next step the empty shortcut alone.
        header.setHotkey({false, "CommandOrControl+Shift+Q"}, "macos");
        QVERIFY(!header.hotkeyBadge()->isVisible());
        header.setHotkey({true, ""}, "macos");
        QVERIFY(!header.hotkeyBadge()->isVisible());
        QCOMPARE(header.newChatButton()->toolTip(), QString("Start a new chat (Ctrl+N)"));

        // Registered, but only the desktop's binding could make it work: the offer instead.
        header.setHotkey({true, "CommandOrControl+Shift+Q"}, "linux");
        header.setHotkeySetupNeeded(true);
        QVERIFY(header.hotkeyText().isEmpty());
        QVERIFY(header.setupHotkeyButton()->isVisible());
        QSignalSpy setUp(&header, &AppHeader::hotkeySetupRequested);
        header.setupHotkeyButton()->click();
        QCOMPARE(setUp.size(), 1);
        // The setup flag is still on, so this shows that the offer also depends on the
        // registration.
        header.setHotkeyRegistered(false);
        QVERIFY(!header.setupHotkeyButton()->isVisible());
    }

    void templatePickerGroups() {
        Store s;
        QWidget window;
        window.resize(900, 700);
        // The picker is on the stack and also a child of the window, so it must be declared after
        // it. It is then destroyed first and leaves the window's list of children; in the other
        // order the window would delete an object it does not own. The store comes before both
        // because the picker works on it.
        TemplatePicker picker(s.store, &window);
        picker.setPalette(ThemePalette::dark());
        QCOMPARE(picker.text(), QString("General Enhancer"));
        window.show();
        picker.openPopup();
        QListWidget *list = picker.popup()->list();
        // Order, labels and counts mirror the built-in templates, 19 entries in five groups.
        // Adding, removing or moving a template means changing this list.
        QCOMPARE(groups(list), (QList<Group>{{"📝 Text Generation", 8},
                                             {"💻 Code Generation", 2},
                                             {"🤖 Agent Generation", 3},
                                             {"🎨 Image Generation", 3},
                                             {"🎬 Video Generation", 3}}));
        QCOMPARE(picker.popup()->stickyLabel(), QString("📝 Text Generation"));
        QVERIFY(list->height() <= TemplatePickerPopup::kMaxHeight);
        // Scrolled into a later group, that group's label is pinned.
        list->scrollToItem(entry(list, "Code Assistant"), QAbstractItemView::PositionAtTop);
        QCOMPARE(picker.popup()->stickyLabel(), QString("💻 Code Generation"));

        // While the next group's heading scrolls in under the pinned one, it pushes the pinned
        // one up: the two never overlap, at any offset.
        const auto *sticky = picker.popup()->findChild<QLabel *>("stickyHeader");
        QVERIFY(sticky);
        QListWidgetItem *nextHeading = entry(list, "💻 Code Generation");
        QScrollBar *scroll = list->verticalScrollBar();
        // Each round puts the next heading at the top and scrolls back by the gap, so that the
        // heading sits that many pixels below the top edge. With a gap of 6, the last 6 pixels of
        // the previous group are still in view.
        for (const int gap : {2, 6, 14, 22, 27}) {
            list->scrollToItem(nextHeading, QAbstractItemView::PositionAtTop);
            scroll->setValue(scroll->value() - gap);
            // visualItemRect answers in viewport coordinates. Moving the rectangle by the
            // viewport's own position puts it in the list's coordinates before it is compared with
            // the pinned label.
            const QRect heading = list->visualItemRect(nextHeading)
                                      .translated(list->viewport()->geometry().topLeft());
            // Confirms that the scroll bar counts in pixels and was not stopped at a limit;
            // otherwise the overlap check below would test some other offset.
            QCOMPARE(heading.top() - list->viewport()->geometry().top(), gap);
            QCOMPARE(picker.popup()->stickyLabel(), QString("📝 Text Generation"));
            // QRect::bottom() is the last row inside the rectangle, so the strict comparison
            // allows the two to touch: a label ending at row 5 is fine with a heading starting at
            // row 6.
            QVERIFY2(sticky->geometry().bottom() < heading.top(),
                     qPrintable(QStringLiteral("gap %1: pinned ends at %2, heading at %3")
                                    .arg(gap)
                                    .arg(sticky->geometry().bottom())
                                    .arg(heading.top())));
        }
        picker.popup()->hide();

        SystemPrompt mine;
        mine.name = "Mine";
        mine.content = "Be brief.";
        s.store.addSystemPrompt(mine);
        picker.openPopup();
        // The list pointer from the first opening is used again, so the test relies on the popup
        // refilling the same widget instead of making a new one. The user's group comes after the
        // built-in ones.
        QCOMPARE(groups(list).last(), (Group{"👤 User Generated", 1}));
        // Entries with a description carry the info mark; the user's has none.
        QVERIFY(entry(list, "General Enhancer")
                    ->data(Qt::AccessibleTextRole)
                    .toString()
                    .endsWith(", has description"));
        QCOMPARE(entry(list, "Mine")->data(Qt::AccessibleTextRole).toString(), QString("Mine"));
    }

    void templatePickerChoosesByKeyboardAndMouse() {
        Store s;
        QWidget window;
        window.resize(900, 700);
        TemplatePicker picker(s.store, &window);
        picker.setPalette(ThemePalette::dark());
        window.show();
        // Input is sent only once the window is really on screen, as focus and key handling depend
        // on it.
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        picker.setFocus();
        QTest::keyClick(&picker, Qt::Key_Space);
        TemplatePickerPopup *popup = picker.popup();
        QTRY_VERIFY(popup->isVisible());
        QListWidget *list = popup->list();
        // The popup opens with the selected template as its current row, so a single Down moves to
        // the one after it.
        QCOMPARE(list->currentItem()->text(), QString("General Enhancer"));
        QTest::keyClick(list, Qt::Key_Down);
        // The name is copied before Return, because the choice closes the popup and the test
        // should not depend on what the list holds afterwards.
        const QString next = list->currentItem()->text();
        QVERIFY(next != "General Enhancer");
        QTest::keyClick(list, Qt::Key_Return);
        QVERIFY(!popup->isVisible());
        QCOMPARE(picker.text(), next);
        QVERIFY(s.store.getSelectedPrompt()->name == next);

        picker.openPopup();
        QListWidgetItem *code = entry(list, "Code Assistant");
        list->scrollToItem(code);
        // The click goes to the viewport, since that is the widget that receives an item view's
        // mouse events and the one the rectangle is measured in. The row is scrolled into view
        // first so that its centre can be hit.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualItemRect(code).center());
        QCOMPARE(s.store.settings().selectedPromptId, QString("code-assistant"));

        // Escape closes without choosing; a group label cannot be chosen.
        picker.openPopup();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualItemRect(list->item(0)).center());
        QVERIFY(popup->isVisible());
        QTest::keyClick(list, Qt::Key_Escape);
        QVERIFY(!popup->isVisible());
        QCOMPARE(s.store.settings().selectedPromptId, QString("code-assistant"));

        // An id that names no template shows the placeholder.
        s.store.updateSettings([](AppSettings &settings) { settings.selectedPromptId = "gone"; });
        QCOMPARE(picker.text(), QString("Select prompt template"));
    }

    void templateHoverCard() {
        Store s;
        QWidget window;
        window.resize(900, 700);
        TemplatePicker picker(s.store, &window);
        picker.setPalette(ThemePalette::dark());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        picker.openPopup();
        TemplatePickerPopup *popup = picker.popup();
        QListWidget *list = popup->list();
        TemplateHoverCard *card = popup->hoverCard();
        QListWidgetItem *general = entry(list, "General Enhancer");
        list->scrollToItem(general);

        QElapsedTimer timer;
        // Started before the mouse moves, so the time measured covers the whole wait. A card that
        // appeared at once would fail the 200 ms check below.
        timer.start();
        QTest::mouseMove(list->viewport(), list->visualItemRect(general).center());
        QTRY_VERIFY(card->isVisible());
        QVERIFY(timer.elapsed() >= 200);
        QCOMPARE(card->heading(), QString("General Enhancer"));
        QCOMPARE(card->badgeText(), QString("📝 Text Generation"));
        QVERIFY(card->descriptionHtml().startsWith(
            "Universal prompt improver - analyzes intent and enhances any type of prompt with "
            "smart defaults. <br><b>Best for:</b>"));
        QVERIFY(card->x() >= popup->x() + popup->width());

        // Moving to another entry moves the one card there.
        QListWidgetItem *code = entry(list, "Code Assistant");
        list->scrollToItem(code);
        QTest::mouseMove(list->viewport(), list->visualItemRect(code).center());
        QTRY_COMPARE(card->heading(), QString("Code Assistant"));
        QCOMPARE(card->badgeText(), QString("💻 Code Generation"));
        // The search goes through all descendants of the window, so a second card made for the
        // second entry would be counted here.
        QCOMPARE(window.findChildren<TemplateHoverCard *>().size(), 1);

        // Leaving closes it shortly after; closing the list closes it at once.
        QTest::mouseMove(&picker, QPoint(2, 2));
        QTRY_VERIFY(!card->isVisible());
        popup->hide();
        QVERIFY(!card->isVisible());
    }

    void providerErrorDialogTexts() {
        ProviderErrorDialog dialog(ThemePalette::dark());
        QCOMPARE(dialog.windowTitle(), QString("AI Provider Configuration Error"));
        QStringList texts;
        // Collects the text of every label in the dialog, however deeply nested, so the check
        // below needs no knowledge of the layout. Each text must match one whole label.
        for (const QLabel *label : dialog.findChildren<QLabel *>())
            texts << label->text();
        for (const char *text :
             {"AI Provider Configuration Error", "Failed to refine your prompt",
              "Error Details:", "Please check the following:", "API Key",
              "Ensure your API key is valid and has not expired", "AI Provider",
              "Verify that you've selected the correct AI provider", "Model Availability",
              "Check if the selected model is available for your account", "Connection URL",
              "For local/gateway providers, verify the URL is correct and accessible"})
            QVERIFY2(texts.contains(QString::fromUtf8(text)), text);
        QCOMPARE(dialog.closeButton()->text(), QString("Close"));
        QCOMPARE(dialog.settingsButton()->text(), QString("Open Settings"));

        dialog.setMessage(QString());
        QVERIFY(!dialog.showsDetails());
        // 400 letters without a blank offer no place to break between words, so the view must be
        // able to wrap anywhere or the text would run out of sight.
        const QString longWord = "API error: 500 - " + QString(400, QLatin1Char('x'));
        dialog.setMessage(longWord);
        QVERIFY(dialog.showsDetails());
        auto *details = dialog.findChild<QPlainTextEdit *>("errorMessage");
        QCOMPARE(details->wordWrapMode(), QTextOption::WrapAtWordBoundaryOrAnywhere);
        QVERIFY(details->isReadOnly());
        // The dialog has not been opened yet, so isVisible() would be false for everything in it.
        // isVisibleTo() tells whether the widget would show once the dialog does.
        QVERIFY(details->isVisibleTo(&dialog));
        QVERIFY(!dialog.summary()->isVisibleTo(&dialog));

        // A refused key in words, the provider's sentence under it, the body behind Details.
        const QString refused =
            R"(API error: 401 - {"error":{"message":"Incorrect API key provided: sk-te***st.",)"
            R"("type":"invalid_request_error","code":"invalid_api_key"}})";
        dialog.setMessage(refused);
        QVERIFY(dialog.showsDetails());
        QVERIFY(dialog.summary()->isVisibleTo(&dialog));
        QVERIFY(dialog.summary()->text().contains("The API key was refused (401)"));
        QVERIFY(dialog.summary()->text().contains("Incorrect API key provided: sk-te***st."));
        QVERIFY(!details->isVisibleTo(&dialog));
        QVERIFY(dialog.detailsToggle()->isVisibleTo(&dialog));
        QCOMPARE(dialog.detailsToggle()->accessibleName(), QString("Details"));
        // The toggle only unfolds the raw body; message() still returns the complete text, not the
        // shortened summary.
        dialog.detailsToggle()->click();
        QVERIFY(details->isVisibleTo(&dialog));
        QCOMPARE(dialog.message(), refused);
        // A body that is no JSON still gets the words, without a sentence.
        dialog.setMessage("API error: 401 - Unauthorized");
        QCOMPARE(dialog.summary()->text(), QString("<b>The API key was refused (401)</b>"));
        // The details were unfolded for the message before, so this also shows that a new message
        // starts folded again.
        QVERIFY(!details->isVisibleTo(&dialog));
        // This 500 error gets no summary, so the body is shown directly instead of behind the
        // toggle.
        dialog.setMessage(longWord);
        QVERIFY(details->isVisibleTo(&dialog));
        QVERIFY(!dialog.summary()->isVisibleTo(&dialog));

        QSignalSpy settings(&dialog, &ProviderErrorDialog::openSettingsRequested);
        // open() returns at once, unlike exec(), so the test can go on to click the buttons. Both
        // buttons close the dialog, but only the settings button emits the signal, which is why
        // the count goes from 0 to 1.
        dialog.open();
        QTest::mouseClick(dialog.closeButton(), Qt::LeftButton);
        QVERIFY(!dialog.isVisible());
        QCOMPARE(settings.count(), 0);
        dialog.open();
        QTest::mouseClick(dialog.settingsButton(), Qt::LeftButton);
        QVERIFY(!dialog.isVisible());
        QCOMPARE(settings.count(), 1);
    }

    void versionCardCutsTheInputToThreeLines() {
        const QFont font = QApplication::font();
        const QString shortText = "one line";
        QCOMPARE(VersionHoverCard::clampToLines(shortText, font, 200, 3), shortText);
        const QString lines = "a\nb\nc";
        QCOMPARE(VersionHoverCard::clampToLines(lines, font, 200, 3), lines);
        // Four lines into three: the fourth is dropped and the ellipsis goes after "c", so the cut
        // can be seen.
        const QString clamped = VersionHoverCard::clampToLines("a\nb\nc\nd", font, 200, 3);
        QVERIFY(clamped.startsWith("a\nb\nc"));
        QVERIFY(clamped.endsWith(QStringLiteral("…")));
        QVERIFY(!clamped.contains('d'));
        // A thousand characters without a line feed, so only wrapping at 200 pixels can make the
        // lines. Where the cut falls depends on the font, so just the shorter length and the
        // ellipsis are checked.
        const QString words = QString("word ").repeated(200);
        const QString cut = VersionHoverCard::clampToLines(words, font, 200, 3);
        QVERIFY(cut.size() < words.size());
        QVERIFY(cut.endsWith(QStringLiteral("…")));

        VersionEntry entry;
        entry.label = "v1";
        entry.model = "gpt-4o-mini";
        entry.tags = {Tag{"t1", "urgent", std::nullopt, 0}, Tag{"t2", "draft", std::nullopt, 0}};
        VersionHoverCard card;
        card.setEntry(entry);
        QCOMPARE(card.lines(), (QStringList{"v1", "gpt-4o-mini", "Tags:", "urgent", "draft"}));
    }

    // The card and Compare Versions show each version's keep-checks; versions without show none.
    void versionCardAndCompareShowTheKeepChecks() {
        VersionEntry first;
        first.label = "v1";
        first.content = "Write a note.";
        // One kept and one dropped placeholder. The card reports only the dropped one, with its
        // count and text; the kept one adds no line.
        first.keepCheck =
            R"({"kept":{"placeholder":1},"dropped":[{"kind":"placeholder","text":"{{tone}}"}]})";
        VersionEntry second;
        second.label = "v2";
        second.content = "Write a {{tone}} note.";
        VersionHoverCard card;
        card.setEntry(first);
        QCOMPARE(card.lines(), (QStringList{"v1", "1 placeholder dropped: {{tone}}",
                                            "No tags. Click the tag icon to add."}));
        // The same card is filled a second time, so the dropped line of the first version must be
        // gone and not merely hidden behind new text.
        card.setEntry(second);
        QCOMPARE(card.lines(), (QStringList{"v2", "No tags. Click the tag icon to add."}));

        // The two numbers are positions in the list of versions. A heading puts the keep-check on
        // a second line under the label, and is the bare label when there is none.
        CompareDialog dialog({first, second}, 0, 1, ThemePalette::dark());
        QCOMPARE(dialog.heading(0), QString("v1\n1 placeholder dropped: {{tone}}"));
        QCOMPARE(dialog.heading(1), QString("v2"));
    }
};

// Supplies main() with an application object, which widgets need before they can be built. As the
// Q_OBJECT class is declared in a .cpp file, its moc output has to be included after it.
QTEST_MAIN(TestWorkspaceParts)
#include "tst_workspaceparts.moc"
