/*
 * Answers whether the desktop prefers dark, from the settings portal on D-Bus when it replies and
 * otherwise from the system palette. The value can arrive by a blocking read, an asynchronous read
 * or a change signal; all three end in setColorScheme, which emits only when the answer flips.
 * Without a bus connection the reads do nothing and the palette decides.
 */
#include "ui/theme/systemappearance.h"

#include "host/logging.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QGuiApplication>
#include <QPointer>

namespace quilltide {

namespace {

const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString kNamespace = QStringLiteral("org.freedesktop.appearance");
const QString kKey = QStringLiteral("color-scheme");

// Read answers a variant inside a variant; SettingChanged a single one.
QVariant unwrap(QVariant value) {
    // Looping handles both depths, and a plain value passes straight through.
    while (value.metaType() == QMetaType::fromType<QDBusVariant>())
        value = value.value<QDBusVariant>().variant();
    return value;
}

QDBusMessage readMessage() {
    QDBusMessage message =
        QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Read"));
    message << kNamespace << kKey;
    return message;
}

std::optional<QPalette> &rememberedPalette() {
    static std::optional<QPalette> palette;
    return palette;
}

} // namespace

SystemAppearance::SystemAppearance(QObject *parent)
    : SystemAppearance(QDBusConnection::sessionBus(), parent) {}

SystemAppearance::SystemAppearance(const QDBusConnection &bus, QObject *parent)
    : QObject(parent)
    , m_bus(bus) {
    if (!m_bus.isConnected())
        return;
    // The slot is found by its text signature, so its parameter types must keep matching the
    // signal's two strings and variant.
    m_bus.connect(kService, kPath, kInterface, QStringLiteral("SettingChanged"), this,
                  SLOT(onSettingChanged(QString, QString, QDBusVariant)));
}

// 1 means dark and 2 light; any other value falls back to the palette, where a window colour of
// #202020 has lightness 32 and counts as dark.
bool SystemAppearance::prefersDark() const {
    if (m_colorScheme == 1u)
        return true;
    if (m_colorScheme == 2u)
        return false;
    return systemPalette().color(QPalette::Window).lightness() < 128;
}

// Blocks the caller for up to the timeout; a timeout comes back as an error message, which
// acceptReply ignores.
void SystemAppearance::readNow(std::chrono::milliseconds timeout) {
    if (!m_bus.isConnected())
        return;
    acceptReply(m_bus.call(readMessage(), QDBus::Block, static_cast<int>(timeout.count())));
}

void SystemAppearance::readLater() {
    if (!m_bus.isConnected())
        return;
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(readMessage()), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this](QDBusPendingCallWatcher *finished) {
                acceptReply(finished->reply());
                finished->deleteLater();
            });
}

QPalette SystemAppearance::systemPalette() {
    if (rememberedPalette())
        return *rememberedPalette();
    return QGuiApplication::palette();
}

// Only the first call stores anything. It has to run before the application sets a palette of its
// own, or that one would be taken for the system's.
void SystemAppearance::rememberSystemPalette() {
    if (!rememberedPalette())
        rememberedPalette() = QGuiApplication::palette();
}

void SystemAppearance::onSettingChanged(const QString &settingNamespace, const QString &key,
                                        const QDBusVariant &value) {
    if (settingNamespace != kNamespace || key != kKey)
        return;
    setColorScheme(value.variant());
}

void SystemAppearance::acceptReply(const QDBusMessage &reply) {
    // No portal, or one without the appearance namespace: the palette decides.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        qCDebug(lcUi).noquote() << "No colour scheme from the desktop portal:"
                                << reply.errorMessage();
        return;
    }
    setColorScheme(reply.arguments().constFirst());
}

void SystemAppearance::setColorScheme(const QVariant &value) {
    const QVariant plain = unwrap(value);
    bool ok = false;
    const uint scheme = plain.toUInt(&ok);
    if (!ok)
        return;
    // The old answer must be taken before the scheme is stored. Going from 0 to 1 over a dark
    // palette changes the scheme but not the answer, so nothing is emitted.
    const bool wasDark = prefersDark();
    m_colorScheme = scheme;
    if (prefersDark() != wasDark)
        Q_EMIT prefersDarkChanged(prefersDark());
}

} // namespace quilltide
