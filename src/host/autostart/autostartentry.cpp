/*
 * Writes the text of a start-at-login entry in two formats, a desktop entry and a launch-agent
 * property list, from the same four fields. Both begin by refusing a path that is not absolute,
 * and neither writes to disk. The desktop entry needs two layers of escaping, first for the Exec
 * argument and then for the key file, while the property list leaves escaping to the XML writer.
 */
#include "host/autostart/autostartentry.h"

#include "host/error.h"

#include <QDir>
#include <QXmlStreamWriter>

#include <algorithm>

namespace quilltide {

namespace {

void requireAbsolute(const QString &path) {
    if (path.isEmpty() || !QDir::isAbsolutePath(path))
        throw Error(QStringLiteral("the executable's path is not absolute: ") + path);
}

// Line breaks and tabs count as control characters. A line break inside a value would end its line
// and let the rest be read as another key.
bool hasControlCharacter(const QString &text) {
    return std::any_of(text.cbegin(), text.cend(),
                       [](QChar c) { return c.category() == QChar::Other_Control; });
}

// A value of the string type: the key file itself escapes backslashes once more.
QString keyFileString(const QString &text) {
    // This comes after the Exec quoting, never before it. The argument a\b is first quoted as
    // "a\\b" and then written to the file as "a\\\\b"; a reader undoes the layers in the opposite
    // order.
    QString escaped = text;
    escaped.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    return escaped;
}

} // namespace

QString AutostartEntry::quoteExecArgument(const QString &argument) {
    QString quoted;
    quoted.reserve(argument.size() + 2);
    quoted += QLatin1Char('"');
    for (const QChar c : argument) {
        // A single "%" would start a field code such as %f in an Exec line, so "100%" becomes
        // "100%%".
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            quoted += QLatin1Char('\\');
        else if (c == u'%')
            quoted += QLatin1Char('%');
        quoted += c;
    }
    quoted += QLatin1Char('"');
    return quoted;
}

QString AutostartEntry::desktopEntry() const {
    requireAbsolute(executablePath);
    QStringList exec;
    // GLib and systemd's autostart reader look for the program's file before they expand
    // "%%", so a path with "%" is refused by both: /usr/bin/env is the program instead, and
    // receives the path with "%%" expanded.
    if (executablePath.contains(QLatin1Char('%')))
        exec << QStringLiteral("/usr/bin/env");
    // The path /opt/50%/app gives /usr/bin/env "/opt/50%%/app".
    exec << quoteExecArgument(executablePath);
    for (const QString &argument : arguments) {
        if (hasControlCharacter(argument))
            throw Error(QStringLiteral("an argument holds a control character"));
        exec << quoteExecArgument(argument);
    }
    // These checks run before any text is put together, so a refused entry yields no partial
    // result.
    if (hasControlCharacter(executablePath) || hasControlCharacter(name) ||
        hasControlCharacter(iconName))
        throw Error(QStringLiteral("the entry holds a control character"));
    QString text = QStringLiteral("[Desktop Entry]\n"
                                  "Type=Application\n");
    text += QStringLiteral("Name=") + keyFileString(name) + QLatin1Char('\n');
    text +=
        QStringLiteral("Exec=") + keyFileString(exec.join(QLatin1Char(' '))) + QLatin1Char('\n');
    if (!iconName.isEmpty())
        text += QStringLiteral("Icon=") + keyFileString(iconName) + QLatin1Char('\n');
    text += QStringLiteral("Terminal=false\n"
                           "X-GNOME-Autostart-enabled=true\n");
    return text;
}

QByteArray AutostartEntry::launchAgentPlist() const {
    requireAbsolute(executablePath);
    QByteArray bytes;
    QXmlStreamWriter xml(&bytes);
    xml.setAutoFormatting(true);
    xml.setAutoFormattingIndent(2);
    xml.writeStartDocument();
    xml.writeDTD(QStringLiteral("<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                                "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">"));
    // In a property list dict each key element must be followed directly by its value, so the
    // pairs below have to stay together.
    xml.writeStartElement(QStringLiteral("plist"));
    xml.writeAttribute(QStringLiteral("version"), QStringLiteral("1.0"));
    xml.writeStartElement(QStringLiteral("dict"));
    xml.writeTextElement(QStringLiteral("key"), QStringLiteral("Label"));
    xml.writeTextElement(QStringLiteral("string"), name);
    xml.writeTextElement(QStringLiteral("key"), QStringLiteral("ProgramArguments"));
    xml.writeStartElement(QStringLiteral("array"));
    // The program comes first, then one element per argument. No shell splits them, so spaces need
    // no quoting.
    xml.writeTextElement(QStringLiteral("string"), executablePath);
    for (const QString &argument : arguments)
        xml.writeTextElement(QStringLiteral("string"), argument);
    xml.writeEndElement();
    xml.writeTextElement(QStringLiteral("key"), QStringLiteral("RunAtLoad"));
    xml.writeEmptyElement(QStringLiteral("true"));
    xml.writeEndElement();
    xml.writeEndElement();
    xml.writeEndDocument();
    return bytes;
}

} // namespace quilltide
