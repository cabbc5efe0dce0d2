/*
 * Runs pairs of an input prompt and its rewritten result through KeepCheck::run and compares, for
 * one kind of item at a time, how many items survived and which texts were dropped. The
 * table-driven slots come in pairs: the _data slot declares the four shared columns and adds rows,
 * then the slot of the same name runs once per row and passes its KeepKind to checkRule. The later
 * slots skip that table and exercise the parts directly: placeholder search, language reading,
 * loading of the detector library, the report's text form, the summary wording and the location of
 * dropped items in the input. The last slot checks that one realistic rewrite passes every kind
 * together.
 */
#include "refine/keepchecks/keepcheck.h"
#include "refine/keepchecks/keepsummary.h"
#include "refine/keepchecks/languagedetector.h"
#include "refine/keepchecks/languagerule.h"
#include "refine/keepchecks/placeholderrule.h"

#include <QTest>

using namespace quilltide;

namespace {

// The part of a report that concerns one kind. The kind is already filtered out, so plain strings
// are enough and can be compared directly with the dropped column.
struct Found {
    int kept = 0;
    QStringList dropped;
};

// Runs the whole check, not a single rule, and then picks one kind from the report. This lets a
// row show that text claimed by one kind is not counted by another, such as the path part of a
// URL.
Found ruleResult(KeepKind kind, const QString &input, const QString &result) {
    const KeepReport report = KeepCheck::run(input, result);
    // Only the count is set here; the dropped texts are appended below in report order, and that
    // order matters because the list comparison is ordered.
    Found found{report.keptOf(kind), {}};
    for (const KeepItem &item : report.droppedOf(kind))
        found.dropped.append(item.text);
    return found;
}

// Must run before the first newRow of a table. The names and types have to match the QFETCH calls
// in checkRule, and every row streams its values in this order, which is why rows without drops
// still end in an explicit empty QStringList.
void addColumns() {
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("result");
    QTest::addColumn<int>("kept");
    QTest::addColumn<QStringList>("dropped");
}

// Shared body of the table-driven slots. QFETCH reads the row that Qt Test is currently running,
// so this works only when called from a slot whose _data function used addColumns.
void checkRule(KeepKind kind) {
    QFETCH(QString, input);
    QFETCH(QString, result);
    QFETCH(int, kept);
    QFETCH(QStringList, dropped);
    const Found found = ruleResult(kind, input, result);
    // QCOMPARE returns from this function on failure, so the texts go first: a differing text says
    // more about the cause than a differing count.
    QCOMPARE(found.dropped, dropped);
    QCOMPARE(found.kept, kept);
}

// The long German, English and Japanese texts are shared by several language rows, and the German
// result also by the direct reading test. They must stay long enough for a language to be
// recognised, because short texts are compared by script alone.
const QString kGermanInput = QStringLiteral(
    "Schreibe eine freundliche E-Mail an unsere Kunden, in der wir die neue Preisstruktur "
    "erklären und um Verständnis für die Erhöhung bitten.");
const QString kGermanResult = QStringLiteral(
    "Du bist ein erfahrener Kundenbetreuer. Verfasse eine freundliche, klare E-Mail an unsere "
    "Kunden, die die neue Preisstruktur erklärt, die Gründe für die Erhöhung nennt und um "
    "Verständnis bittet. Halte den Ton respektvoll.");
const QString kEnglishResult = QStringLiteral(
    "You are an experienced customer service writer. Draft a friendly, clear email to our "
    "customers explaining the new pricing structure, giving the reasons for the increase and "
    "asking for their understanding. Keep the tone respectful.");
const QString kJapaneseInput = QStringLiteral("新しい休暇制度について、社員向けの短いお知らせを書い"
                                              "てください。申請方法と締め切りも含めてください。");
const QString kJapaneseResult = QStringLiteral(
    "あなたは人事担当者です。新しい休暇制度について社員向けの簡潔なお知らせを作成してください。"
    "申請方法と締め切りを明記し、丁寧な文体で書いてください。");

} // namespace

// Qt Test finds the private slots through the meta-object and pairs a table with its test by name.
// A _data slot whose name does not match exactly leaves its test without rows, and QFETCH then
// aborts.
class TestKeepChecks : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The kept column counts distinct placeholders, and dropped ones are listed in the order they
    // appear in the input.
    void placeholders_data() {
        addColumns();
        QTest::newRow("all kept") << "Write a {{tone}} email to {{audience}} about ${PRODUCT}."
                                  << "You are a copywriter. Write an email in a {{tone}} tone for "
                                     "{{audience}}, announcing ${PRODUCT}."
                                  << 3 << QStringList();
        QTest::newRow("two dropped")
            << "Write a {{tone}} email to {{audience}} about {{product}}."
            << "You are a copywriter. Write a friendly email to customers about {{product}}." << 1
            << QStringList{"{{tone}}", "{{audience}}"};
        // {text} occurs twice in the input and once in the result. Repeats count as one item, so
        // the result is 1 kept and nothing dropped.
        QTest::newRow("used twice, kept once")
            << "Summarise {text}. Keep {text} short."
            << "Summarise the following: {text}" << 1 << QStringList();
        // Spaces just inside the braces are ignored, so {{ customer_name }} and {{customer_name}}
        // are the same placeholder.
        QTest::newRow("spaces inside double braces")
            << "Reply to {{ customer_name }} politely."
            << "Write a polite reply to {{customer_name}}." << 1 << QStringList();
        // Apart from those spaces the name must match exactly; a change from camel case to
        // underscores counts as a drop.
        QTest::newRow("spelling matters")
            << "Translate {{sourceText}} into French."
            << "Translate {{source_text}} into French." << 0 << QStringList{"{{sourceText}}"};
        // The two kept items are $HOME_DIR and %s. The text "% le" in "50% less" would be a valid
        // printf conversion with a space flag, so this row guards against reading a percentage as
        // a format specifier.
        QTest::newRow("shell variable and printf")
            << "Explain why $HOME_DIR is empty and what %s prints; cost is 50% less."
            << "Explain the empty $HOME_DIR variable and the output of %s." << 2 << QStringList();
        QTest::newRow("printf dropped")
            << "Format the log line as '%d items in %s'."
            << "Format the log line with the item count and name." << 0 << QStringList{"%d", "%s"};
        QTest::newRow("angle and square slots")
            << "Write a bio for <person name> who works at [COMPANY NAME]."
            << "Write a professional bio for [COMPANY NAME]'s employee." << 1
            << QStringList{"<person name>"};
        // The result contains none of these three, so if any were taken for a slot it would show
        // up in the dropped list.
        QTest::newRow("html tags and checkboxes are not slots")
            << "Wrap each answer in <b> tags and mark done items with [x] or [OK]."
            << "Use bold for answers and tick finished items." << 0 << QStringList();
        // Square brackets followed directly by an address in parentheses are a link, so the
        // rewrite may change the label freely.
        QTest::newRow("markdown link text is not a slot")
            << "See [README](https://example.com/readme) for details."
            << "Refer to the documentation at https://example.com/readme." << 0 << QStringList();
        QTest::newRow("json braces are not slots")
            << "Return {\"name\": \"x\"} as JSON."
            << "Return a JSON object with a name." << 0 << QStringList();
        // {name} stands in both texts, yet the expected count is 0: placeholders within a fenced
        // block are left out here, and the block is compared as a whole under its own kind.
        QTest::newRow("inside code only: the code rule's business")
            << "Fix this:\n```\nprint(f\"{name}\")\n```"
            << "Fix this:\n```\nprint(f\"{name}\")\n```" << 0 << QStringList();
        QTest::newRow("german") << "Schreibe eine Absage an {{bewerber}} für die Stelle {{stelle}}."
                                << "Verfasse eine höfliche Absage an {{bewerber}}." << 1
                                << QStringList{"{{stelle}}"};
        QTest::newRow("japanese names")
            << "{{顧客名}}様へのお詫びメールを書いてください。"
            << "{{顧客名}}様宛ての丁寧なお詫びメールを作成してください。" << 1 << QStringList();
    }
    void placeholders() { checkRule(KeepKind::placeholder); }

    // A dropped block is reported by its first line of code, without the fence, so the block below
    // appears as "def add(a, b):".
    void codeBlocks_data() {
        addColumns();
        const QString block = QStringLiteral("```python\ndef add(a, b):\n    return a + b\n```");
        QTest::newRow("kept") << "Add tests for:\n" + block
                              << "You are a test engineer. Write pytest tests for this:\n" + block
                              << 1 << QStringList();
        // The result indents the block by three spaces and adds a language tag to the fence.
        // Neither counts as a change, since the code lines keep their content and their
        // indentation relative to each other.
        QTest::newRow("re-indented in a list item")
            << "Review this:\n```\nif x:\n    y()\n```"
            << "1. Review the code below:\n   ```py\n   if x:\n       y()\n   ```" << 1
            << QStringList();
        // The fence itself need not survive. The single code line is found inside running prose,
        // which is enough for the block to count as kept.
        QTest::newRow("fence removed, lines kept")
            << "Explain:\n```\nls -la | grep foo\n```"
            << "Explain what ls -la | grep foo does." << 1 << QStringList();
        // A fenced block is still present, but its parameters went from a, b to x, y. The lines
        // are compared, not just the presence of a block.
        QTest::newRow("rewritten code") << "Review this:\n" + block
                                        << "Review this:\n```python\ndef add(x, y):\n    return x "
                                           "+ y\n```"
                                        << 0 << QStringList{"def add(a, b):"};
        QTest::newRow("dropped") << "Port to Rust:\n" + block << "Port the add function to Rust."
                                 << 0 << QStringList{"def add(a, b):"};
        QTest::newRow("unclosed fence runs to the end")
            << "Explain:\n```\nSELECT * FROM t;"
            << "Explain the query:\n```sql\nSELECT * FROM t;\n```" << 1 << QStringList();
        QTest::newRow("tilde fence") << "Run:\n~~~\nmake -j2\n~~~"
                                     << "Run `make -j2`." << 1 << QStringList();
    }
    void codeBlocks() { checkRule(KeepKind::codeBlock); }

    // Dropped spans are reported with their backticks, while the match in the result works without
    // them: fetchUser is kept although the rewrite left it bare.
    void inlineCode_data() {
        addColumns();
        QTest::newRow("kept with or without backticks")
            << "Rename `getUser` to `fetchUser` in `api.ts`."
            << "Rename the function `getUser` to fetchUser in `api.ts`." << 3 << QStringList();
        QTest::newRow("dropped") << "Why does `useEffect` run twice?"
                                 << "Explain why the effect hook runs twice in React." << 0
                                 << QStringList{"`useEffect`"};
        // The same text is in both versions, so a count of 0 shows that backticks within a fence
        // are not picked up as a span.
        QTest::newRow("backticks inside a block are not inline")
            << "```\necho `date`\n```"
            << "```\necho `date`\n```" << 0 << QStringList();
    }
    void inlineCode() { checkRule(KeepKind::inlineCode); }

    // Only the address has to survive; the link text around it may be reworded or removed.
    void urls_data() {
        addColumns();
        QTest::newRow("link text rephrased, address kept")
            << "Summarise [this article](https://example.com/post/42)."
            << "Summarise the article at [example.com](https://example.com/post/42) in 3 bullets."
            << 1 << QStringList();
        // The input address ends in a slash and the sentence's full stop. Both are disregarded, so
        // "guide/." matches "guide" in the result.
        QTest::newRow("trailing punctuation and slash")
            << "Read https://docs.example.org/guide/."
            << "Base the answer on https://docs.example.org/guide" << 1 << QStringList();
        QTest::newRow("dropped") << "Compare https://a.example/x and https://b.example/y."
                                 << "Compare the two pages at https://a.example/x." << 1
                                 << QStringList{"https://b.example/y"};
    }
    void urls() { checkRule(KeepKind::url); }

    void paths_data() {
        addColumns();
        QTest::newRow("kept") << "Why does /etc/nginx/nginx.conf reject ~/sites/app.conf?"
                              << "Diagnose why /etc/nginx/nginx.conf rejects ~/sites/app.conf." << 2
                              << QStringList();
        QTest::newRow("dropped") << "Refactor src/refine/worddiff.cpp and ./build.sh."
                                 << "Refactor the word diff source file and ./build.sh." << 1
                                 << QStringList{"src/refine/worddiff.cpp"};
        // The result has none of these, so reading one as a path would produce a drop. A slash
        // between words or digits is not enough to make a path.
        QTest::newRow("and/or, 24/7 and dates are not paths")
            << "Support and/or chat 24/7 from 12/03/2024 on."
            << "Offer round-the-clock support." << 0 << QStringList();
        QTest::newRow("windows path") << "Open C:\\Users\\ana\\report.xlsx in Python."
                                      << "Load the Excel report with pandas." << 0
                                      << QStringList{"C:\\Users\\ana\\report.xlsx"};
        // The address is unchanged, so counting /a/b.json as a path would give 1 kept. The
        // expected 0 shows that it belongs to the URL alone.
        QTest::newRow("url parts are not paths")
            << "Fetch https://example.com/a/b.json"
            << "Fetch https://example.com/a/b.json" << 0 << QStringList();
    }
    void paths() { checkRule(KeepKind::path); }

    // A number counts together with its unit, and the two are compared after differences in
    // spelling are evened out.
    void numbers_data() {
        addColumns();
        // "500 words" matches "500-word" and "5 minutes" matches "5 min", so hyphens, plurals and
        // abbreviated units do not cause drops.
        QTest::newRow("units rephrased")
            << "Write 500 words; answer within 5 minutes."
            << "Write a 500-word text and reply in 5 min." << 2 << QStringList();
        QTest::newRow("dropped") << "Keep the page under 2 MB and load in 300 ms."
                                 << "Keep the page small and fast to load." << 0
                                 << QStringList{"2 MB", "300 ms"};
        // The currency sign acts as the unit. $50 became $40 and is dropped, while "3 days" is
        // unchanged and gives the count of 1.
        QTest::newRow("changed") << "Budget: $50 for 3 days."
                                 << "Budget: $40 for 3 days." << 1 << QStringList{"$50"};
        // 3,5 equals 3.5, and the space before the percent sign is optional, so both measures are
        // kept.
        QTest::newRow("decimal comma") << "Das Paket wiegt 3,5 kg und kostet 20 %."
                                       << "Paketgewicht 3.5 kg, Preis 20%." << 2 << QStringList();
        QTest::newRow("bare numbers are not measures") << "List 3 apples and step 2."
                                                       << "List some apples." << 0 << QStringList();
        // Japanese puts no space between number and unit, so 800文字 has to be recognised as one
        // measure in the middle of a sentence.
        QTest::newRow("japanese") << "800文字以内で要約してください。"
                                  << "内容を簡潔に要約してください。" << 0
                                  << QStringList{"800文字"};
    }
    void numbers() { checkRule(KeepKind::number); }

    // Quoted text is compared by its content. Whatever marks the input used, a drop is reported in
    // straight double quotes, as the single-quoted greeting below shows.
    void quotes_data() {
        addColumns();
        QTest::newRow("quote marks changed")
            << "Use the slogan \"Less is more\" in the intro."
            << "Open with the slogan “Less is more”." << 1 << QStringList();
        QTest::newRow("dropped") << "Start the reply with 'Dear valued customer'."
                                 << "Start the reply with a warm greeting." << 0
                                 << QStringList{"\"Dear valued customer\""};
        QTest::newRow("apostrophes are not quotes")
            << "Don't change the users' names, it's fine."
            << "Keep user names unchanged." << 0 << QStringList();
        // The result has no quote marks at all, yet both names count as kept because their wording
        // is still there.
        QTest::newRow("german and japanese marks")
            << "Nenne das Produkt „Blauer Fuchs“ und 「青い狐」."
            << "Nenne das Produkt Blauer Fuchs sowie 青い狐." << 2 << QStringList();
    }
    void quotes() { checkRule(KeepKind::quote); }

    // This kind yields at most one item per text pair: 1 kept when the language stays, or one drop
    // naming the old and new language.
    void language_data() {
        addColumns();
        QTest::newRow("german kept") << kGermanInput << kGermanResult << 1 << QStringList();
        QTest::newRow("german to english")
            << kGermanInput << kEnglishResult << 0 << QStringList{"German → English"};
        QTest::newRow("japanese kept") << kJapaneseInput << kJapaneseResult << 1 << QStringList();
        QTest::newRow("japanese to english")
            << kJapaneseInput << kEnglishResult << 0 << QStringList{"Japanese → English"};
        // The language does change here, but the texts are too short to name one. Both are in
        // Latin script, so the fallback comparison reports kept.
        QTest::newRow("short texts: script only") << "Mach das kürzer."
                                                  << "Make it shorter." << 1 << QStringList();
        // With no language to name, the drop gives the scripts instead, which still reveals a
        // change between writing systems.
        QTest::newRow("short japanese to english by script")
            << "短くして"
            << "Make it shorter." << 0 << QStringList{"Han/Kana → Latin"};
        // The input itself asks for English, so the change is wanted. Nothing is dropped, and
        // nothing is counted as kept either.
        QTest::newRow("asked for a translation")
            << "Übersetze diesen Text ins Englische: " + kGermanInput << kEnglishResult << 0
            << QStringList();
        // Code is full of English words, so it must not sway the reading; the German prose around
        // it decides.
        QTest::newRow("code does not make german english")
            << kGermanInput + "\n```js\nconst price = computePrice(user, plan, discount);\n"
                              "export default function render() { return null; }\n```"
            << kGermanResult + "\n```js\nconst price = computePrice(user, plan, discount);\n"
                               "export default function render() { return null; }\n```"
            << 1 << QStringList();
        QTest::newRow("english with code to german")
            << kEnglishResult + "\nUse `fetchUser()` from src/api/user.ts."
            << kGermanResult + "\nNutze `fetchUser()` aus src/api/user.ts." << 0
            << QStringList{"English → German"};
        // Once the code is set aside no prose remains, so there is no language to compare and the
        // count is 0 rather than 1.
        QTest::newRow("only code") << "```\nx = 1\n```"
                                   << "```\nx = 1\n```" << 0 << QStringList();
    }
    void language() { checkRule(KeepKind::language); }

    // Detects a result that answers the prompt instead of rewriting it. Nothing can be kept for
    // this kind, so the count is 0 throughout, and a flagged reply puts its opening line in the
    // dropped list.
    void answers_data() {
        addColumns();
        QTest::newRow("sure, here is")
            << "Can you help me create a Python script to sort a list?"
            << "Sure! Here's a Python script:\n```python\nprint(sorted(x))\n```" << 0
            << QStringList{"Sure! Here's a Python script:"};
        QTest::newRow("certainly")
            << "Explain how neural networks work."
            << "Certainly. Neural networks are computational models..." << 0
            << QStringList{"Certainly. Neural networks are computational models..."};
        // Long openings are shortened: 57 characters of the reply plus three dots make 60. The
        // dots in the row above are part of the reply itself, which is under that length and stays
        // whole.
        QTest::newRow("yes to a question")
            << "Is it safe to store API keys in localStorage?"
            << "No, storing API keys in localStorage is unsafe "
               "because any script can read them."
            << 0 << QStringList{"No, storing API keys in localStorage is unsafe because an..."};
        QTest::newRow("german reply") << "Kannst du mir eine Einkaufsliste schreiben?"
                                      << "Gerne! Hier ist deine Einkaufsliste:\n- Milch\n- Brot"
                                      << 0 << QStringList{"Gerne! Hier ist deine Einkaufsliste:"};
        QTest::newRow("japanese reply")
            << "東京のおすすめの観光地を教えてください。"
            << "もちろんです。東京のおすすめは浅草寺です。" << 0
            << QStringList{"もちろんです。東京のおすすめは浅草寺です。"};
        // The leading asterisks are stripped before the opening word is examined, but the closing
        // pair remains in the reported text.
        QTest::newRow("markdown emphasis before the reply")
            << "Write a haiku about rain."
            << "**Sure!** Here is a haiku:\nSoft rain on the roof" << 0
            << QStringList{"Sure!** Here is a haiku:"};
        // Rewrites that only look like replies: none of these may be flagged.
        QTest::newRow("rewrite of a question") << "Is it safe to store API keys in localStorage?"
                                               << "You are a security engineer. Explain whether "
                                                  "storing API keys in localStorage is safe."
                                               << 0 << QStringList();
        // "Here is" alone does not mark a reply, since a rewrite may introduce its material that
        // way.
        QTest::newRow("rewrite starting with here is")
            << "classify these complaints"
            << "Here is a list of customer complaints. Classify "
               "each by urgency."
            << 0 << QStringList();
        QTest::newRow("absolutely as an adverb")
            << "write ad copy, no jargon"
            << "Absolutely no jargon: write ad copy for our app." << 0 << QStringList();
        // "No" counts as an answer only when it stands apart, as in "No, storing"; here it belongs
        // to the phrase "No more than".
        QTest::newRow("no as a word")
            << "Can you shorten my essay?"
            << "No more than 200 words: shorten the essay below." << 0 << QStringList();
        QTest::newRow("surely") << "make an argument"
                                << "Surely you can argue both sides: write "
                                   "a balanced argument."
                                << 0 << QStringList();
        QTest::newRow("yes/no question rewritten") << "Ask the user if they want a refund?"
                                                   << "Yes/no question: ask the customer whether "
                                                      "they want a refund."
                                                   << 0 << QStringList();
        // The input already opens with "Sure,", so the same opening in the result is a faithful
        // rewrite and not a reply.
        QTest::newRow("input is itself a reply")
            << "Sure, I can do that. Please send the file."
            << "Sure, send the file and I'll review it." << 0 << QStringList();
        QTest::newRow("german rewrite") << "Kannst du mir eine Einkaufsliste schreiben?"
                                        << "Erstelle eine übersichtliche Einkaufsliste für eine "
                                           "Woche."
                                        << 0 << QStringList();
    }
    void answers() { checkRule(KeepKind::answer); }

    // Seven spellings go in and six come out: {{ a }} is normalised and merges with {{a}}. Order
    // of appearance is kept, and longer forms win, so ${C} does not also yield {C}.
    void placeholderSpelling() {
        QCOMPARE(PlaceholderRule::find(QStringLiteral("{{ a }} {{a}} {b} ${C} $DD %s %1")),
                 (QStringList{"{{a}}", "{b}", "${C}", "$DD", "%s", "%1"}));
    }

    // Reads texts directly to pin the fallback steps: long prose gives script and language, a
    // short phrase gives a script only, and digits with punctuation give neither.
    void languageReadsScriptAndLanguage() {
        const LanguageRule::Reading german = LanguageRule::read(kGermanResult);
        QCOMPARE(german.script, QStringLiteral("Latin"));
        QCOMPARE(german.language, QStringLiteral("de"));
        QCOMPARE(german.name, QStringLiteral("German"));
        const LanguageRule::Reading shortText = LanguageRule::read(u"Kurz und gut.");
        QCOMPARE(shortText.script, QStringLiteral("Latin"));
        QVERIFY(shortText.language.isEmpty());
        QVERIFY(LanguageRule::read(u"1234 !?").script.isEmpty());
    }

    // The detector is loaded on first use; a library that is missing or is not the detector is
    // refused with a reason instead of being called.
    void detectorThatCannotServeIsRefused_data() {
        QTest::addColumn<QByteArray>("soname");
        QTest::addColumn<QString>("reason");
        QTest::newRow("missing") << QByteArray("libquilltide-no-such-library.so.0")
                                 << QStringLiteral("libquilltide-no-such-library.so.0");
        // This row needs zlib to be installed under this name, because the library must load and
        // then fail the symbol lookup. The mangled name is matched only by its beginning, as the
        // test looks for the reason inside the message.
        QTest::newRow("not the detector")
            << QByteArray("libz.so.1") << QStringLiteral("libz.so.1 lacks _ZN4CLD221Detect");
    }
    void detectorThatCannotServeIsRefused() {
        QFETCH(QByteArray, soname);
        QFETCH(QString, reason);
        QString problem;
        // A refusal has two parts, a null return and an explanation written through the second
        // argument; both are checked.
        QCOMPARE(LanguageDetector::load(soname.constData(), &problem), nullptr);
        QVERIFY2(problem.contains(reason), qPrintable(problem));
    }

    // Covers the stored form of a report: what is written must read back as an equal report, and
    // unusable text must give no report at all.
    void reportRoundTrip() {
        const KeepReport report = KeepCheck::run(
            QStringLiteral("Write to {{name}} about `x` at https://e.example/a in 5 days."),
            QStringLiteral("Write to someone about `x`."));
        QVERIFY(report.hasDropped());
        // fromText returns an optional, so the expected report is wrapped to compare presence and
        // content in one step.
        QCOMPARE(KeepReport::fromText(report.toText()), std::optional(report));
        const auto json = report.toJson();
        QCOMPARE(json["kept"]["inlineCode"].get<int>(), 1);
        QCOMPARE(json["dropped"][0]["kind"].get<std::string>(), std::string("placeholder"));
        QCOMPARE(json["dropped"][0]["text"].get<std::string>(), std::string("{{name}}"));
        // Empty text, text that is not JSON, and valid JSON whose top level is an array are all
        // rejected.
        QVERIFY(!KeepReport::fromText(QString()));
        QVERIFY(!KeepReport::fromText(QStringLiteral("not json")));
        QVERIFY(!KeepReport::fromText(QStringLiteral("[1]")));
        // A later release's kinds and members are skipped, not refused.
        const QString laterText =
            QStringLiteral("{'kept':{'placeholder':2,'emoji':1},'dropped':[{'kind':'emoji',"
                           "'text':'x'},{'kind':'url','text':'https://a'},{'kind':'path'}],"
                           "'extra':true}")
                .replace(u'\'', u'"');
        // The unknown emoji count, the emoji item, the extra member and the path item without a
        // text are passed over. What remains is the placeholder count of 2 and the single URL.
        const auto later = KeepReport::fromText(laterText);
        QVERIFY(later);
        QCOMPARE(later->keptOf(KeepKind::placeholder), 2);
        QCOMPARE(later->dropped, (QList<KeepItem>{{KeepKind::url, QStringLiteral("https://a")}}));
    }

    // Builds reports by hand, so the wording is tested independently of the rules that normally
    // fill them.
    void summaryLines() {
        KeepReport kept;
        // Counts are stored in an array indexed by the enum value, hence the cast. The language
        // count set below does not appear in the expected line, because a kept language is not
        // worth listing.
        kept.kept[static_cast<size_t>(KeepKind::placeholder)] = 3;
        kept.kept[static_cast<size_t>(KeepKind::codeBlock)] = 1;
        kept.kept[static_cast<size_t>(KeepKind::language)] = 1;
        QCOMPARE(KeepSummary::line(kept), QStringLiteral("✓ kept 3 placeholders, 1 code block"));
        QCOMPARE(KeepSummary::line(KeepReport()), QStringLiteral("✓ nothing to keep"));

        KeepReport dropped;
        dropped.dropped = {{KeepKind::placeholder, QStringLiteral("{{tone}}")},
                           {KeepKind::placeholder, QStringLiteral("{{audience}}")},
                           {KeepKind::language, QStringLiteral("German → English")}};
        // Drops are grouped by kind and the groups joined with a middle dot. A language change
        // gets its own phrase instead of a count.
        QCOMPARE(KeepSummary::line(dropped),
                 QStringLiteral("2 placeholders dropped: {{tone}}, {{audience}} · language "
                                "changed: German → English"));
        // The retry text lists the dropped items one per line and asks for the original language,
        // which is the name to the left of the arrow.
        const QString instruction = KeepSummary::retryInstruction(dropped);
        QVERIFY(instruction.contains(QStringLiteral("- {{tone}}\n- {{audience}}")));
        QVERIFY(instruction.contains(QStringLiteral("in German")));

        KeepReport many;
        for (const char *name : {"{a}", "{b}", "{c}", "{d}", "{e}"})
            many.dropped.append({KeepKind::placeholder, QString::fromLatin1(name)});
        // At most three texts of a group are spelled out; with five dropped, the rest becomes "and
        // 2 more".
        QCOMPARE(KeepSummary::droppedLine(many),
                 QStringLiteral("5 placeholders dropped: {a}, {b}, {c} and 2 more"));
    }

    // Maps dropped items back to places in the input. Texts in a report are normalised, so the
    // search has to find the original spelling again.
    void locateInInput() {
        const QString input =
            QStringLiteral("Hi {{ tone }}, see \"the plan\" at /tmp/x.txt; {{tone}} again.");
        KeepReport report;
        report.dropped = {{KeepKind::placeholder, QStringLiteral("{{tone}}")},
                          {KeepKind::quote, QStringLiteral("\"the plan\"")},
                          {KeepKind::path, QStringLiteral("/tmp/x.txt")},
                          {KeepKind::language, QStringLiteral("German → English")}};
        const QList<KeepSummary::Range> ranges = KeepSummary::locate(input, report);
        // Four drops give four ranges, but not one each: {{tone}} is found twice, the quote and
        // the path once, and the language has no place in the text. Ranges are ordered by
        // position, and this check also guards the indexing below.
        QCOMPARE(ranges.size(), 4);
        QCOMPARE(input.mid(ranges[0].start, ranges[0].length), QStringLiteral("{{ tone }}"));
        // For a quote the range covers the words without their marks, although the report holds
        // them with marks.
        QCOMPARE(input.mid(ranges[1].start, ranges[1].length), QStringLiteral("the plan"));
        QCOMPARE(input.mid(ranges[2].start, ranges[2].length), QStringLiteral("/tmp/x.txt"));
        QCOMPARE(input.mid(ranges[3].start, ranges[3].length), QStringLiteral("{{tone}}"));
    }

    // Passes a realistic rewrite through all kinds at once, to show that ordinary rewording causes
    // no false drops.
    void wholeCheckOnAGoodRewrite() {
        const QString input = QStringLiteral(
            "write a {{tone}} release note for v2.3 of `quilltide` (see "
            "https://quilltide.app/changes), max 150 words, mention /usr/bin/quilltide");
        const QString result = QStringLiteral(
            "You are a technical writer. Write a {{tone}} release note for version 2.3 of "
            "`quilltide`.\n- Source: https://quilltide.app/changes\n- Length: at most 150 "
            "words\n- Mention the binary at /usr/bin/quilltide");
        const KeepReport report = KeepCheck::run(input, result);
        QCOMPARE(report.dropped, QList<KeepItem>());
        // The only number counted is "150 words"; the version number is not a measure, so turning
        // v2.3 into "version 2.3" costs nothing.
        QCOMPARE(KeepSummary::line(report),
                 QStringLiteral("✓ kept 1 placeholder, 1 inline code span, 1 link, 1 path, 1 "
                                "number"));
    }
};

// Uses a main function without a GUI application, so the tests run without a display. The
// generated moc file has to be included after the class, because a Q_OBJECT class defined in a
// source file needs its meta-object code in the same translation unit.
QTEST_GUILESS_MAIN(TestKeepChecks)
#include "tst_keepchecks.moc"
