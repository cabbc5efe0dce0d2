/*
 * Pins the built-in prompt templates to exact text, order and grouping, so that an edit to a
 * template has to be matched by an edit here. One slot compares the whole catalogue with a literal
 * list, and a data-driven slot takes the templates that share a layout apart line by line. The
 * general enhancer and the skill generator do not go through that layout check and have slots of
 * their own. The last two slots pass the catalogue on to category grouping and to the settings
 * lookup that picks the selected prompt. The slots share only the constant output block and can
 * run in any order.
 */
#include "refine/builtintemplates.h"
#include "refine/templatecategory.h"

#include "model/appsettings.h"

#include <QRegularExpression>
#include <QTest>

using namespace quilltide;

namespace {

// Written out here rather than taken from BuiltInTemplates, so a change to the production wording
// fails the comparisons. It starts with a line feed and ends without one; joined to text that ends
// in a line feed, it leaves one empty line before the heading. Adjacent literals are joined with
// nothing between them, so only an explicit \n breaks a line: "technical " and "specs, etc.)" form
// one line.
const QString kBlock = QStringLiteral(
    "\n## OUTPUT FORMAT\n"
    "\n"
    "First, provide a concise title (3-8 words) that captures the essence of the prompt.\n"
    "Then, provide the complete refined prompt.\n"
    "\n"
    "Use this exact format:\n"
    "---TITLE---\n"
    "[Your concise title here]\n"
    "---PROMPT---\n"
    "[Your refined prompt here]\n"
    "\n"
    "Format the refined prompt with proper paragraphs and line breaks for readability:\n"
    "- Break content into logical sections with blank lines between paragraphs\n"
    "- Group related concepts together\n"
    "- Use line breaks to separate distinct elements (subject, setting, style, technical "
    "specs, etc.)\n"
    "- Avoid single dense paragraphs - aim for 2-4 sentences per paragraph maximum\n"
    "\n"
    "## RULES\n"
    "✓ Include ---TITLE--- and ---PROMPT--- markers exactly as shown\n"
    "✓ Title should be concise (3-8 words) and descriptive\n"
    "✓ Natural, flowing instructions in the prompt (not template format)\n"
    "✓ Self-contained and actionable\n"
    "✓ Well-structured with appropriate paragraph breaks\n"
    "✓ NO framework headers in the prompt content (Context:, Role:, etc.)\n"
    "✓ NO meta-commentary or explanations\n"
    "✓ Professional, clear language\n"
    "✓ Start the prompt directly with the refined content");

} // namespace

// Qt Test runs the private slots as test functions, except that structure_data only supplies rows
// for structure. A failing QVERIFY or QCOMPARE returns from the slot at once, which is why the
// pointer checks come before the lines that dereference the pointer.
class TestTemplates : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void builtInsInOrder() {
        // Entries are id:name:category in catalogue order. A new template needs an entry here, a
        // higher count in pickerGroups and, if it follows the common layout, a row in
        // structure_data.
        const QStringList expected{
            "costar-framework:COSTAR Framework:text",
            "rtf-framework:RTF Framework:text",
            "risen-framework:RISEN Framework:text",
            "care-framework:CARE Framework:text",
            "tag-framework:TAG Framework:text",
            "rodes-framework:RODES Framework:text",
            "code-assistant:Code Assistant:code",
            "test-driven-development:Test-Driven Development:code",
            "writing-assistant:Writing Assistant:text",
            "general-enhancer:General Enhancer:text",
            "image-generator:Image Generator:image",
            "ai-art-prompt:AI Art Prompt:image",
            "video-generator:Video Generator:video",
            "ai-video-prompt:AI Video Prompt:video",
            "nano-banana:Nano Banana (Gemini):image",
            "veo-video:Veo (Google):video",
            "react-agent:ReAct Agent:agent",
            "plan-execute-agent:Plan-Execute Agent:agent",
            "agent-skill-generator:Agent Skill Generator:agent",
        };
        QStringList actual;
        for (const SystemPrompt &prompt : BuiltInTemplates::all()) {
            // A template without a category shows up as "?", so it appears as a mismatch in the
            // list comparison instead of reading an empty optional.
            actual << prompt.id + ':' + prompt.name + ':' + prompt.category.value_or("?");
            QVERIFY(prompt.isDefault);
            // The description is optional too, so its presence is tested first and the
            // short-circuit keeps an absent one from being dereferenced.
            QVERIFY(prompt.description && !prompt.description->isEmpty());
        }
        QCOMPARE(actual, expected);
    }

    void generalEnhancerIsExact() {
        const SystemPrompt *general = BuiltInTemplates::find("general-enhancer");
        QVERIFY(general);
        // The whole content is compared, because this template has a numbered list where
        // structure() expects components marked in bold. Its own text ends in one line feed and
        // kBlock begins with another, which gives the empty line between them.
        QCOMPARE(general->content,
                 QStringLiteral("You are an expert prompt engineer.\n"
                                "\n"
                                "Transform any user input into a clear, effective prompt:\n"
                                "1. Analyze intent and domain\n"
                                "2. Extract goals, constraints, and context\n"
                                "3. Fill gaps with reasonable assumptions\n"
                                "4. Structure logically and optimize for clarity\n"
                                "\n"
                                "Default to professional tone. Make prompts self-contained and "
                                "actionable.\n") +
                     kBlock);
        // Checks the block on its own as well, so that the accessor and the text embedded in the
        // template cannot drift apart unnoticed.
        QCOMPARE(BuiltInTemplates::outputFormatBlock(), kBlock);
        QCOMPARE(*general->description,
                 QStringLiteral("Universal prompt improver - analyzes intent and enhances any type "
                                "of prompt with smart defaults. **Best for:** Mixed-type requests "
                                "or when unsure which framework to use."));
    }

    // Opening line, lead-in, components in the family's form, a closing paragraph, the block.
    void structure_data() {
        // The column names must match the QFETCH names in structure(), and row() must stream its
        // values in this order and with these types, since Qt Test checks both at run time.
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("opening");
        QTest::addColumn<QString>("leadIn");
        QTest::addColumn<QStringList>("components");
        const auto row = [](const char *id, const char *opening, const char *leadIn,
                            QStringList components) {
            // The template id doubles as the row's tag, so a failure names the template and a
            // single one can be run from the command line.
            QTest::newRow(id) << QString(id) << QString(opening) << QString(leadIn) << components;
        };
        // Components written as "letter - word" select the lettered form in structure(). The
        // spelling and order given here are what must stand between the asterisks in the template.
        row("costar-framework", "You are an expert prompt engineer using the COSTAR framework.",
            "Transform user input into a polished prompt with these elements:",
            {"C - Context", "O - Objective", "S - Style", "T - Tone", "A - Audience",
             "R - Response"});
        row("rtf-framework", "You are an expert prompt engineer using the RTF framework.",
            "Transform user input into a structured prompt:",
            {"R - Role", "T - Task", "F - Format"});
        row("risen-framework", "You are an expert prompt engineer using the RISEN framework.",
            "Transform user input into a structured prompt:",
            {"R - Role", "I - Instructions", "S - Steps", "E - End goal", "N - Narrowing"});
        row("care-framework", "You are an expert prompt engineer using the CARE framework.",
            "Transform user input into a structured prompt:",
            {"C - Context", "A - Action", "R - Result", "E - Example"});
        row("tag-framework", "You are an expert prompt engineer using the TAG framework.",
            "Transform user input into a focused prompt:", {"T - Task", "A - Action", "G - Goal"});
        row("rodes-framework", "You are an expert prompt engineer using the RODES framework.",
            "Transform user input into a validated prompt:",
            {"R - Role", "O - Objective", "D - Details", "E - Examples", "S - Sense-check"});
        // From this row on the component names contain no " - ", so structure() expects bulleted
        // lines. Adding that sequence to a row's first name would switch the whole row to the
        // other pattern.
        row("code-assistant", "You are an expert software engineer optimizing coding prompts.",
            "Transform coding requests into clear prompts with:",
            {"Language/Framework", "Task", "Requirements", "Input/Output", "Code Quality",
             "Error Handling", "Testing"});
        row("test-driven-development", "You are an expert in Test-Driven Development (TDD).",
            "Transform coding requests into test-first prompts:",
            {"Language/Framework", "Functionality", "Test Cases", "Test Requirements",
             "Implementation"});
        row("writing-assistant", "You are an expert writing coach.",
            "Transform writing requests into structured prompts:",
            {"Content Type", "Audience", "Purpose", "Tone & Style", "Key Points", "Structure"});
        row("image-generator", "You are an expert in AI image generation prompts.",
            "Transform image ideas into detailed prompts with:",
            {"Subject", "Setting", "Style", "Composition", "Lighting", "Colors", "Mood",
             "Technical", "Negative Prompts"});
        row("ai-art-prompt", "You are an expert AI art director.",
            "Transform creative ideas into artistic prompts with:",
            {"Artistic Vision", "Art Style/Medium", "Artist References", "Subject & Elements",
             "Composition", "Color Palette", "Lighting & Atmosphere", "Technical Quality"});
        row("video-generator", "You are an expert in AI video generation.",
            "Transform video ideas into detailed prompts with:",
            {"Scene", "Subject & Action", "Motion Type", "Camera Movement", "Visual Style",
             "Shot Type", "Lighting", "Duration", "Frame Rate", "Aspect Ratio"});
        row("ai-video-prompt", "You are an expert cinematographer.",
            "Transform video concepts into cinematic prompts with:",
            {"Narrative Concept", "Opening Shot", "Visual Progression", "Cinematic Style",
             "Camera Work", "Motion Dynamics", "Lighting Design", "Color & Grade",
             "Pacing & Timing"});
        row("nano-banana", "You are an expert in Gemini Nano Banana image generation.",
            "Transform image ideas into hyper-detailed prompts with:",
            {"Subject", "Identity Preservation", "Style", "Setting", "Lighting", "Composition",
             "Details", "Quality"});
        row("veo-video", "You are an expert in Google Veo video generation.",
            "Transform video concepts into cinematic prompts with:",
            {"Subject", "Action", "Setting", "Shot Type", "Camera Movement", "Visual Style",
             "Lighting & Mood", "Audio", "Dialogue", "SFX", "Ambient"});
        row("react-agent", "You are an expert AI agent architect using the ReAct framework.",
            "Transform agent requirements into prompts with:",
            {"Agent Role", "Objective", "Available Tools", "Reasoning Process", "Iteration Logic",
             "Output Format", "Safety Constraints"});
        row("plan-execute-agent",
            "You are an expert AI agent architect using Plan-and-Execute framework.",
            "Transform agent requirements into prompts with:",
            {"Agent Role", "High-Level Goal", "Planning Phase", "Execution Phase", "Monitoring",
             "Output Format", "Constraints"});
    }
    void structure() {
        QFETCH(QString, id);
        QFETCH(QString, opening);
        QFETCH(QString, leadIn);
        QFETCH(QStringList, components);
        const SystemPrompt *prompt = BuiltInTemplates::find(id);
        QVERIFY(prompt);
        QVERIFY(prompt->content.endsWith(kBlock));
        // Cutting by length is only right because the check above proved that the content ends
        // with the block; otherwise this would remove unrelated text.
        const QString own = prompt->content.chopped(kBlock.size());
        // Exactly one empty line before the block: own text ends in one line feed.
        QVERIFY(own.endsWith('\n') && !own.endsWith("\n\n"));

        // The final line feed is dropped before splitting, since it would otherwise add an empty
        // last element and upset the line count below.
        const QStringList lines = own.chopped(1).split('\n');
        // value() returns an empty string for a missing index, so a template that is too short
        // fails a comparison here instead of going out of range.
        QCOMPARE(lines.value(0), opening);
        QCOMPARE(lines.value(1), QString());
        QCOMPARE(lines.value(2), leadIn);
        // The first component decides the form for the whole row, so a row needs at least one
        // component and must not mix the two styles.
        const bool lettered = components.first().contains(" - ");
        // The lettered form accepts "**R - Role**: text" and captures "R - Role". The other
        // accepts "- **Task**: text", indented or not, and captures "Task". Both require one space
        // and then some text after the colon, so a component without an explanation fails.
        const QRegularExpression form(lettered ? QStringLiteral(R"(^\*\*(.+)\*\*: \S.*$)")
                                               : QStringLiteral(R"(^\s*- \*\*(.+)\*\*: \S.*$)"));
        QStringList found;
        qsizetype i = 3;
        // Components start at index 3, right after the lead-in, and run to the first empty line.
        // With the three of rtf-framework, i stops at 6.
        for (; i < lines.size() && !lines.at(i).isEmpty(); ++i) {
            const auto match = form.match(lines.at(i));
            QVERIFY2(match.hasMatch(), qPrintable(lines.at(i)));
            found << match.captured(1);
        }
        // Comparing whole lists catches a missing, extra, renamed or reordered component.
        QCOMPARE(found, components);
        // Then one empty line and a single closing paragraph.
        QCOMPARE(lines.size(), i + 2);
        QVERIFY(lines.at(i).isEmpty());
        QVERIFY(lines.at(i + 1).size() > 20);
    }

    // This template lacks the shared block, so it would fail the endsWith check in structure(). It
    // is checked by a few required passages, and the rest of its wording may change freely.
    void agentSkillGeneratorHasNoBlock() {
        const SystemPrompt *skill = BuiltInTemplates::find("agent-skill-generator");
        QVERIFY(skill);
        QVERIFY(!skill->content.contains("## OUTPUT FORMAT"));
        QVERIFY(skill->content.contains(
            "\n\nYour task is to generate a complete, ready-to-use SKILL.md file."));
        for (const char *section :
             {"## SKILL.md Format", "### Frontmatter rules:", "### Body rules:", "## Output rules"})
            QVERIFY2(skill->content.contains(section), section);
        QCOMPARE(*skill->description,
                 QStringLiteral("Generates complete SKILL.md files following the agentskills.io "
                                "open standard. Use when creating skills for Claude Code, Codex "
                                "CLI, OpenCode, Hermes Agent, or any AI agent framework."));
    }

    void pickerGroups() {
        // A local copy, so appending to it leaves the catalogue untouched for the last comparison
        // in this slot.
        QList<SystemPrompt> templates = BuiltInTemplates::all();
        // Has no category assigned, and is expected to land in the user group.
        SystemPrompt mine;
        mine.id = "u1";
        mine.name = "Mine";
        mine.content = "x";
        templates.append(mine);
        QStringList summary;
        for (const auto &[category, members] : TemplateCategory::group(templates))
            summary << category.label + '=' + QString::number(members.size());
        // Fixes the labels, the order of the groups and their sizes. The sizes add up to 20: the
        // 19 built-ins and the one prompt added above.
        QCOMPARE(summary, (QStringList{"📝 Text Generation=8", "💻 Code Generation=2",
                                       "🤖 Agent Generation=3", "🎨 Image Generation=3",
                                       "🎬 Video Generation=3", "👤 User Generated=1"}));
        // Without the user prompt there are five groups instead of six, so a group with no members
        // is left out rather than returned empty.
        QCOMPARE(TemplateCategory::group(BuiltInTemplates::all()).size(), 5);
    }

    void firstBuiltInIsLookedUpForAnEmptySelection() {
        AppSettings settings = defaultAppSettings(BuiltInTemplates::all());
        // The default selection is the tenth built-in, not the first. That difference lets the
        // next check show that clearing the id really leads to another prompt.
        QCOMPARE(selectedSystemPrompt(settings)->id, QStringLiteral("general-enhancer"));
        settings.selectedPromptId.clear();
        QCOMPARE(selectedSystemPrompt(settings)->id, QStringLiteral("costar-framework"));
        // Ties the constant to the head of the catalogue; putting another template first means
        // changing firstBuiltInTemplateId as well.
        QCOMPARE(BuiltInTemplates::all().first().id, QString(firstBuiltInTemplateId));
    }
};

// Runs with a core application only, so no display is needed. The moc include has to follow the
// class, because Q_OBJECT is used in a source file and the generated code needs the full
// definition.
QTEST_GUILESS_MAIN(TestTemplates)
#include "tst_templates.moc"
