#include "host/permissions/filesystemscope.h"
#include "host/permissions/httpallowlist.h"
#include "host/permissions/shellscope.h"
#include "host/permissions/urlschemepolicy.h"

#include "buildconfig.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace quilltide;

namespace {

const QString kReleaseHost = QStringLiteral("releases.example.test");
const QString kWebsiteHost = QStringLiteral("example.test");
const QString kVaultPath = QStringLiteral("/home/someone/My Data/vault.hold");

bool touch(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write("x") == 1;
}

} // namespace

class TestPermissions final : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();

    void httpAllowList_data();
    void httpAllowList();
    void httpRefusalHidesSecrets();
    void httpConfiguredHosts();

    void shellScope_data();
    void shellScope();
    void shellRefusalNamesProgram();

    void fileSystemScope_data();
    void fileSystemScope();
    void fileSystemRootsResolvedAtCheckTime();
    void fileSystemGrants_data();
    void fileSystemGrants();
    void fileSystemRefusalMessage();
    void fileSystemOneWriteGrant();

    void urlSchemes_data();
    void urlSchemes();

private:
    QString expand(QString path) const;

    std::unique_ptr<QTemporaryDir> m_tmp;
    QString m_base; // as the temporary folder names itself
    QString m_real; // the same folder with every symlink resolved
};

void TestPermissions::initTestCase() {
    m_tmp = std::make_unique<QTemporaryDir>();
    QVERIFY(m_tmp->isValid());
    m_base = m_tmp->path();
    m_real = QDir(m_base).canonicalPath();
    QVERIFY(!m_real.isEmpty());

    QDir base(m_base);
    for (const char *dir :
         {"data/sub/deeper", "outside", "data-other", "downloads", "picks/folder"}) {
        QVERIFY(base.mkpath(QLatin1String(dir)));
    }
    for (const char *file : {"outside/secret", "data/file", "data-other/x", "picks/a.txt",
                             "picks/b.txt", "picks/folder/inner.txt"}) {
        QVERIFY(touch(m_base + QLatin1Char('/') + QLatin1String(file)));
    }
    // Links that point out of the data folder, one that stays inside, and broken ones.
    QVERIFY(
        QFile::link(m_base + QStringLiteral("/outside"), m_base + QStringLiteral("/data/link")));
    QVERIFY(QFile::link(m_base + QStringLiteral("/outside/secret"),
                        m_base + QStringLiteral("/data/f")));
    QVERIFY(QFile::link(m_base + QStringLiteral("/data/sub"),
                        m_base + QStringLiteral("/data/inner-link")));
    QVERIFY(QFile::link(QStringLiteral("sub"), m_base + QStringLiteral("/data/relative-link")));
    QVERIFY(QFile::link(m_base + QStringLiteral("/nowhere"),
                        m_base + QStringLiteral("/data/dangling")));
    QVERIFY(QFile::link(m_base + QStringLiteral("/data/inside-dangling"),
                        m_base + QStringLiteral("/data/inside-dangling")));
    QVERIFY(QFile::link(m_base, m_base + QStringLiteral("/alias")));
}

// "{base}" is the temporary folder as given, "{real}" the same folder resolved.
QString TestPermissions::expand(QString path) const {
    return path.replace(QStringLiteral("{base}"), m_base).replace(QStringLiteral("{real}"), m_real);
}

void TestPermissions::httpAllowList_data() {
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("allowed");

    // Vendors: HTTPS only, default port, any path.
    QTest::newRow("openai") << "https://api.openai.com/v1/chat/completions" << true;
    QTest::newRow("openai upper case") << "HTTPS://API.OPENAI.COM/v1" << true;
    QTest::newRow("openai explicit 443") << "https://api.openai.com:443/v1" << true;
    QTest::newRow("anthropic") << "https://api.anthropic.com/v1/messages" << true;
    QTest::newRow("vercel subdomain") << "https://my-app.vercel.app/api" << true;
    QTest::newRow("vercel nested subdomain") << "https://a.b.vercel.app/" << true;
    QTest::newRow("ai gateway") << "https://ai-gateway.vercel.sh/v1" << true;
    QTest::newRow("openrouter") << "https://openrouter.ai/api/v1/models" << true;
    QTest::newRow("groq") << "https://api.groq.com/openai/v1" << true;
    QTest::newRow("bytez") << "https://api.bytez.com/models/v2" << true;
    QTest::newRow("with credentials and query") << "https://u:p@api.openai.com/v1?x=1#y" << true;

    QTest::newRow("vendor over http") << "http://api.openai.com/v1" << false;
    QTest::newRow("vendor other port") << "https://api.openai.com:8443/" << false;
    QTest::newRow("vendor port 80") << "https://api.openai.com:80/" << false;
    QTest::newRow("vendor as prefix") << "https://api.openai.com.evil.example/" << false;
    QTest::newRow("vendor as suffix") << "https://evilapi.openai.com/" << false;
    QTest::newRow("vendor subdomain") << "https://x.api.openai.com/" << false;
    QTest::newRow("vendor parent") << "https://openai.com/" << false;
    QTest::newRow("vendor trailing dot") << "https://api.openai.com./" << false;
    QTest::newRow("vendor look-alike") << QStringLiteral(u"https://\u0430pi.openai.com/") << false;
    QTest::newRow("vercel apex") << "https://vercel.app/" << false;
    QTest::newRow("vercel look-alike") << "https://evilvercel.app/" << false;
    QTest::newRow("vercel over http") << "http://x.vercel.app/" << false;
    QTest::newRow("gateway subdomain") << "https://x.ai-gateway.vercel.sh/" << false;
    QTest::newRow("vercel.sh apex") << "https://vercel.sh/" << false;
    QTest::newRow("unlisted public host") << "https://ollama.example.com:11434/" << false;

    // Release and web-site hosts from the configuration.
    QTest::newRow("release host") << "https://releases.example.test/latest.json" << true;
    QTest::newRow("website") << "https://example.test/" << true;
    QTest::newRow("website www") << "https://www.example.test/docs" << true;
    QTest::newRow("website other subdomain") << "https://api.example.test/" << false;
    QTest::newRow("release host over http") << "http://releases.example.test/" << false;
    QTest::newRow("www of release host") << "https://www.releases.example.test/" << false;

    // Local network: http or https, any port, any path.
    QTest::newRow("localhost") << "http://localhost/" << true;
    QTest::newRow("localhost ollama") << "http://localhost:11434/v1/chat" << true;
    QTest::newRow("localhost https port") << "https://localhost:8443/x" << true;
    QTest::newRow("localhost upper case") << "HTTP://LOCALHOST:1234/" << true;
    QTest::newRow("loopback") << "http://127.0.0.1:8080/v1" << true;
    QTest::newRow("loopback other") << "http://127.0.0.2/" << false;
    QTest::newRow("10 net") << "http://10.1.2.3:5000/" << true;
    QTest::newRow("10 net edge") << "https://10.255.255.255/" << true;
    QTest::newRow("192.168") << "http://192.168.1.20:1234/" << true;
    QTest::newRow("192.169") << "http://192.169.1.20/" << false;
    QTest::newRow("193.168") << "http://193.168.1.20/" << false;
    QTest::newRow("172.16") << "http://172.16.5.4:80/" << true;
    QTest::newRow("172.17") << "http://172.17.0.1/" << false;
    QTest::newRow("172.31") << "http://172.31.0.1/" << false;
    QTest::newRow("11 net") << "http://11.0.0.1/" << false;
    QTest::newRow("mdns name") << "http://my-box.local:8000/" << true;
    QTest::newRow("mdns nested") << "https://a.b.local/" << true;
    QTest::newRow("mdns upper case") << "http://Box.LOCAL/" << true;
    QTest::newRow("bare local") << "http://local/" << false;
    QTest::newRow("mdns look-alike") << "http://boxlocal/" << false;
    QTest::newRow("local as prefix") << "http://x.local.evil.example/" << false;
    QTest::newRow("localhost as prefix") << "http://localhost.evil.example/" << false;
    QTest::newRow("localhost subdomain") << "http://x.localhost/" << false;
    QTest::newRow("localhost trailing dot") << "http://localhost./" << false;
    QTest::newRow("mdns trailing dot") << "http://box.local./" << false;

    // Judged by the host QUrl parses, not by what the text starts with.
    QTest::newRow("address as user info") << "http://127.0.0.1@evil.example/" << false;
    QTest::newRow("localhost as user info") << "http://localhost:80@evil.example/" << false;
    QTest::newRow("backslash user info") << "http://localhost\\@evil.example/" << false;
    QTest::newRow("address as label") << "http://127.0.0.1.evil.example/" << false;
    QTest::newRow("encoded dot") << "http://127.0.0.1%2eevil.example/" << false;
    QTest::newRow("wildcard dns") << "http://172.16.0.1.nip.io/" << false;
    QTest::newRow("address in path") << "http://evil.example/127.0.0.1" << false;
    QTest::newRow("five octets") << "http://10.0.0.1.5/" << false;
    QTest::newRow("octet over 255") << "http://10.0.0.256/" << false;
    QTest::newRow("ipv6 loopback") << "http://[::1]:11434/" << false;
    QTest::newRow("ipv4 mapped ipv6") << "http://[::ffff:127.0.0.1]/" << false;
    QTest::newRow("ipv4 mapped 10 net") << "http://[::ffff:10.0.0.1]/" << false;
    // QUrl rewrites legacy address forms to the dotted quad it will connect to, and that
    // address is what gets judged: "010" is octal, so this one is 8.0.0.1.
    QTest::newRow("octal leading zero") << "http://010.0.0.1/" << false;
    QTest::newRow("short form") << "http://127.1/" << true;
    QTest::newRow("hex form") << "http://0x7f.1/" << true;
    QTest::newRow("hex to public") << "http://0x8.0.0.1/" << false;

    // Not HTTP, or not a URL at all.
    QTest::newRow("ftp") << "ftp://localhost/" << false;
    QTest::newRow("file") << "file:///etc/passwd" << false;
    QTest::newRow("websocket") << "ws://localhost:8080/" << false;
    QTest::newRow("secure websocket") << "wss://api.openai.com/" << false;
    QTest::newRow("no host") << "http:///v1" << false;
    QTest::newRow("opaque") << "http:localhost" << false;
    QTest::newRow("relative") << "/v1/chat" << false;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("invalid port") << "http://localhost:99999/" << false;
    QTest::newRow("invalid host") << "http://a b.local/" << false;
}

void TestPermissions::httpAllowList() {
    QFETCH(QString, url);
    QFETCH(bool, allowed);

    const HttpAllowList list(kReleaseHost, kWebsiteHost);
    const QUrl parsed(url);
    const auto refusal = list.refusal(parsed);
    QCOMPARE(!refusal.has_value(), allowed);
    QCOMPARE(list.allows(parsed), allowed);
    if (refusal) {
        QVERIFY2(refusal->startsWith(QStringLiteral("URL not allowed by the HTTP allow-list: ")),
                 qPrintable(*refusal));
    }
}

void TestPermissions::httpRefusalHidesSecrets() {
    const HttpAllowList list(kReleaseHost, kWebsiteHost);

    const auto refusal =
        list.refusal(QUrl(QStringLiteral("https://alice:hunter2@evil.example/v1/chat?key=sk-123")));
    QVERIFY(refusal);
    QCOMPARE(*refusal, QStringLiteral(
                           "URL not allowed by the HTTP allow-list: https://evil.example/v1/chat"));

    // QUrl's own error text quotes the whole input, password included.
    const auto invalid =
        list.refusal(QUrl(QStringLiteral("http://alice:hunter2@bad host/?key=sk-123")));
    QVERIFY(invalid);
    QVERIFY2(!invalid->contains(QStringLiteral("hunter2")), qPrintable(*invalid));
    QVERIFY2(!invalid->contains(QStringLiteral("sk-123")), qPrintable(*invalid));
}

void TestPermissions::httpConfiguredHosts() {
    // Configured names are compared as QUrl reports hosts: lower case.
    const HttpAllowList mixedCase(QStringLiteral("Releases.Example.TEST"),
                                  QStringLiteral("Example.Test"));
    QVERIFY(mixedCase.allows(QUrl(QStringLiteral("https://releases.example.test/x"))));
    QVERIFY(mixedCase.allows(QUrl(QStringLiteral("https://www.example.test/"))));

    // The vendor entries do not depend on the configured hosts.
    const HttpAllowList unconfigured{QString(), QString()};
    QVERIFY(unconfigured.allows(QUrl(QStringLiteral("https://api.openai.com/"))));
    QVERIFY(!unconfigured.allows(QUrl(QStringLiteral("https://releases.example.test/"))));

    const HttpAllowList built = HttpAllowList::fromBuildConfig();
    const QString release = QStringLiteral(QUILLTIDE_RELEASE_HOST);
    const QString website = QStringLiteral(QUILLTIDE_WEBSITE_HOST);
    QVERIFY(built.allows(QUrl(QStringLiteral("https://%1/latest.json").arg(release))));
    QVERIFY(built.allows(QUrl(QStringLiteral("https://%1/").arg(website))));
    QVERIFY(built.allows(QUrl(QStringLiteral("https://www.%1/").arg(website))));
    QVERIFY(!built.allows(QUrl(QStringLiteral("http://%1/latest.json").arg(release))));
}

void TestPermissions::shellScope_data() {
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("allowed");

    const QString vault = kVaultPath;

    QTest::newRow("osascript") << "osascript" << QStringList{"-e", "tell app \"X\" to activate"}
                               << true;
    QTest::newRow("osascript no arguments") << "osascript" << QStringList{} << true;
    QTest::newRow("xdotool") << "xdotool" << QStringList{"key", "ctrl+v"} << true;
    QTest::newRow("powershell") << "powershell" << QStringList{"-NoProfile", "-Command", "x"}
                                << true;
    QTest::newRow("rm vault") << "rm" << QStringList{"-f", vault} << true;
    QTest::newRow("wl-paste primary")
        << "wl-paste" << QStringList{"--primary", "--no-newline"} << true;
    QTest::newRow("wl-paste other arguments")
        << "wl-paste" << QStringList{"--primary", "--no-newline", "--watch", "sh"} << false;
    QTest::newRow("wl-paste clipboard") << "wl-paste" << QStringList{} << false;
    QTest::newRow("wl-paste clipboard read back")
        << "wl-paste" << QStringList{"--no-newline"} << true;
    QTest::newRow("wl-copy from stdin") << "wl-copy" << QStringList{} << true;
    QTest::newRow("wl-copy text as argument") << "wl-copy" << QStringList{"secret"} << false;
    QTest::newRow("wtype chord") << "wtype" << QStringList{"-M", "ctrl", "-M",    "shift", "-k",
                                                           "v",  "-m",   "shift", "-m",    "ctrl"}
                                 << true;
    QTest::newRow("wtype text") << "wtype" << QStringList{"rm -rf ~"} << false;
    QTest::newRow("wtype from stdin") << "wtype" << QStringList{"-"} << false;
    QTest::newRow("wtype odd list") << "wtype" << QStringList{"-M", "ctrl", "-k"} << false;
    QTest::newRow("wtype short pause") << "wtype" << QStringList{"-M", "ctrl", "-s", "50"} << true;
    QTest::newRow("wtype long pause") << "wtype" << QStringList{"-s", "5000"} << false;
    QTest::newRow("wtype delay between keys") << "wtype" << QStringList{"-d", "10"} << false;
    QTest::newRow("swaymsg tree") << "swaymsg" << QStringList{"-t", "get_tree"} << true;
    QTest::newRow("swaymsg focus") << "swaymsg" << QStringList{"[con_id=42] focus"} << true;
    QTest::newRow("swaymsg exec") << "swaymsg" << QStringList{"[con_id=42] focus; exec sh"}
                                  << false;
    QTest::newRow("swaymsg other command") << "swaymsg" << QStringList{"exit"} << false;
    QTest::newRow("wl-paste by path")
        << "/usr/bin/wl-paste" << QStringList{"--primary", "--no-newline"} << false;
    const QString list = "org.gnome.settings-daemon.plugins.media-keys";
    const QString own = "org.gnome.settings-daemon.plugins.media-keys.custom-keybinding:"
                        "/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/"
                        "quilltide-capture/";
    const QString other = "org.gnome.settings-daemon.plugins.media-keys.custom-keybinding:"
                          "/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/"
                          "custom0/";
    QTest::newRow("gsettings custom list")
        << "gsettings" << QStringList{"get", list, "custom-keybindings"} << true;
    QTest::newRow("gsettings own entry")
        << "gsettings" << QStringList{"set", own, "command", "'quilltide capture'"} << true;
    QTest::newRow("gsettings own reset")
        << "gsettings" << QStringList{"reset", own, "binding"} << true;
    QTest::newRow("gsettings user's entry")
        << "gsettings" << QStringList{"set", other, "command", "'sh'"} << false;
    QTest::newRow("gsettings other key")
        << "gsettings" << QStringList{"set", list, "screensaver", "'x'"} << false;
    QTest::newRow("gsettings other schema")
        << "gsettings" << QStringList{"get", "org.gnome.desktop.interface", "custom-keybindings"}
        << false;
    QTest::newRow("gsettings set without value")
        << "gsettings" << QStringList{"set", own, "command"} << false;
    QTest::newRow("gsettings reset-recursively")
        << "gsettings" << QStringList{"reset-recursively", list} << false;

    QTest::newRow("rm other file") << "rm" << QStringList{"-f", "/home/someone/other"} << false;
    QTest::newRow("rm recursive") << "rm" << QStringList{"-rf", vault} << false;
    QTest::newRow("rm extra argument") << "rm" << QStringList{"-f", vault, "/etc/passwd"} << false;
    QTest::newRow("rm without -f") << "rm" << QStringList{vault} << false;
    QTest::newRow("rm reversed") << "rm" << QStringList{vault, "-f"} << false;
    QTest::newRow("rm split flags") << "rm" << QStringList{"-f", "-r", vault} << false;
    QTest::newRow("rm vault via dot-dot")
        << "rm" << QStringList{"-f", "/home/someone/My Data/../My Data/vault.hold"} << false;
    QTest::newRow("rm vault trailing slash") << "rm" << QStringList{"-f", vault + "/"} << false;
    QTest::newRow("rm vault folder") << "rm" << QStringList{"-f", "/home/someone/My Data"} << false;
    QTest::newRow("rm no arguments") << "rm" << QStringList{} << false;
    QTest::newRow("rm by path") << "/bin/rm" << QStringList{"-f", vault} << false;
    QTest::newRow("rm upper case") << "RM" << QStringList{"-f", vault} << false;
    QTest::newRow("xdotool by path") << "/usr/bin/xdotool" << QStringList{"key", "a"} << false;
    QTest::newRow("xdotool trailing space") << "xdotool " << QStringList{"key", "a"} << false;
    QTest::newRow("xdotool with argument in name") << "xdotool key" << QStringList{} << false;
    QTest::newRow("osascript capitalised") << "Osascript" << QStringList{} << false;
    QTest::newRow("powershell exe") << "powershell.exe" << QStringList{} << false;
    QTest::newRow("pwsh") << "pwsh" << QStringList{} << false;
    QTest::newRow("shell") << "sh" << QStringList{"-c", "xdotool key a"} << false;
    QTest::newRow("bash") << "bash" << QStringList{"-c", "rm -f x"} << false;
    QTest::newRow("empty program") << "" << QStringList{"-f", vault} << false;
}

void TestPermissions::shellScope() {
    QFETCH(QString, program);
    QFETCH(QStringList, arguments);
    QFETCH(bool, allowed);

    const ShellScope scope(kVaultPath);
    QCOMPARE(!scope.refusal(program, arguments).has_value(), allowed);
}

void TestPermissions::shellRefusalNamesProgram() {
    const ShellScope scope(kVaultPath);
    QCOMPARE(scope.refusal(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("x")}),
             QStringLiteral("Command not allowed by the shell scope: sh"));

    // Without a vault path there is nothing "rm" may delete, not even an empty argument.
    const ShellScope noVault{QString()};
    QVERIFY(noVault.refusal(QStringLiteral("rm"), {QStringLiteral("-f"), QString()}));
    QVERIFY(!noVault.refusal(QStringLiteral("xdotool"), {}));
}

void TestPermissions::fileSystemScope_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("resolved"); // empty when refused

    QTest::newRow("data root") << "{base}/data"
                               << "{real}/data";
    QTest::newRow("data root trailing slash") << "{base}/data/"
                                              << "{real}/data";
    QTest::newRow("existing file") << "{base}/data/file"
                                   << "{real}/data/file";
    QTest::newRow("new file") << "{base}/data/new.json"
                              << "{real}/data/new.json";
    QTest::newRow("deep new path") << "{base}/data/a/b/c.txt"
                                   << "{real}/data/a/b/c.txt";
    QTest::newRow("dot and double slash") << "{base}//data/./sub//x"
                                          << "{real}/data/sub/x";
    QTest::newRow("dot-dot staying inside") << "{base}/data/sub/../file"
                                            << "{real}/data/file";
    QTest::newRow("dot-dot in new part") << "{base}/data/new/../x"
                                         << "{real}/data/x";
    QTest::newRow("link inside data") << "{base}/data/inner-link/x"
                                      << "{real}/data/sub/x";
    QTest::newRow("relative link inside data") << "{base}/data/relative-link/deeper"
                                               << "{real}/data/sub/deeper";
    QTest::newRow("downloads") << "{base}/downloads/report.zip"
                               << "{real}/downloads/report.zip";
    QTest::newRow("through alias") << "{base}/alias/data/x"
                                   << "{real}/data/x";
    // ".." leaves a link from its target, as the kernel does: outside/.. is the base.
    QTest::newRow("dot-dot after link back in") << "{base}/data/link/../data/x"
                                                << "{real}/data/x";

    QTest::newRow("dot-dot out") << "{base}/data/../outside/x"
                                 << "";
    QTest::newRow("dot-dot out from sub") << "{base}/data/sub/../../outside"
                                          << "";
    QTest::newRow("dot-dot above root") << "{base}/data/../../../../../../etc/passwd"
                                        << "";
    QTest::newRow("dot-dot out of new part") << "{base}/data/new/../../outside/secret"
                                             << "";
    QTest::newRow("folder link out") << "{base}/data/link/secret"
                                     << "";
    QTest::newRow("folder link itself") << "{base}/data/link"
                                        << "";
    QTest::newRow("file link out") << "{base}/data/f"
                                   << "";
    QTest::newRow("link after missing part") << "{base}/data/missing/../link/secret"
                                             << "";
    QTest::newRow("dangling link") << "{base}/data/dangling"
                                   << "";
    QTest::newRow("below dangling link") << "{base}/data/dangling/x"
                                         << "";
    QTest::newRow("looping link") << "{base}/data/inside-dangling"
                                  << "";
    QTest::newRow("sibling with shared prefix") << "{base}/data-other/x"
                                                << "";
    QTest::newRow("sibling prefix itself") << "{base}/data-other"
                                           << "";
    QTest::newRow("parent of data") << "{base}"
                                    << "";
    QTest::newRow("outside") << "{base}/outside/secret"
                             << "";
    QTest::newRow("system file") << "/etc/passwd"
                                 << "";
    QTest::newRow("filesystem root") << "/"
                                     << "";
    QTest::newRow("relative") << "data/x"
                              << "";
    QTest::newRow("dot relative") << "./data/x"
                                  << "";
    QTest::newRow("home shorthand") << "~/x"
                                    << "";
    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("embedded nul") << QStringLiteral("{base}/data/x") + QChar(u'\0') + "/../../y"
                                  << "";
}

void TestPermissions::fileSystemScope() {
    QFETCH(QString, path);
    QFETCH(QString, resolved);

    const FileSystemScope scope(m_base + QStringLiteral("/data"),
                                m_base + QStringLiteral("/downloads"));
    const auto actual = scope.resolve(expand(path));
    QCOMPARE(actual.value_or(QString()), expand(resolved));
    QCOMPARE(scope.refusal(expand(path)).has_value(), resolved.isEmpty());
}

void TestPermissions::fileSystemRootsResolvedAtCheckTime() {
    // Named through a symlink and with "..": the real folder is what counts.
    const FileSystemScope aliased(m_base + QStringLiteral("/alias/data/sub/.."), QString());
    QVERIFY(aliased.resolve(m_base + QStringLiteral("/data/x")));
    QVERIFY(aliased.resolve(m_base + QStringLiteral("/alias/data/x")));
    QVERIFY(!aliased.resolve(m_base + QStringLiteral("/downloads/x")));
    QVERIFY(!aliased.resolve(m_base + QStringLiteral("/data/link/secret")));

    // The data folder does not exist yet, then is created.
    const QString later = m_base + QStringLiteral("/later/data");
    const FileSystemScope fresh(later, QString());
    QCOMPARE(fresh.resolve(later + QStringLiteral("/x.db")),
             m_real + QStringLiteral("/later/data/x.db"));
    QVERIFY(!fresh.resolve(m_base + QStringLiteral("/later/other")));
    QVERIFY(QDir().mkpath(later));
    QCOMPARE(fresh.resolve(later + QStringLiteral("/x.db")),
             m_real + QStringLiteral("/later/data/x.db"));

    // Replaced by a link to elsewhere after the scope was built: the link's target is the root.
    QVERIFY(QDir(later).removeRecursively());
    QVERIFY(QFile::link(m_base + QStringLiteral("/outside"), later));
    QCOMPARE(fresh.resolve(later + QStringLiteral("/secret")),
             m_real + QStringLiteral("/outside/secret"));
    QVERIFY(!fresh.resolve(m_base + QStringLiteral("/later/data-x")));
}

void TestPermissions::fileSystemGrants_data() {
    QTest::addColumn<QStringList>("picked");
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("allowed");

    const QStringList file{QStringLiteral("{base}/picks/a.txt")};
    const QStringList folder{QStringLiteral("{base}/picks/folder")};
    const QStringList saveTarget{QStringLiteral("{base}/picks/new.txt")};

    QTest::newRow("nothing picked") << QStringList{} << "{base}/picks/a.txt" << false;
    QTest::newRow("picked file") << file << "{base}/picks/a.txt" << true;
    QTest::newRow("picked file via dot-dot") << file << "{base}/picks/folder/../a.txt" << true;
    QTest::newRow("sibling of picked file") << file << "{base}/picks/b.txt" << false;
    QTest::newRow("folder of picked file") << file << "{base}/picks" << false;
    QTest::newRow("below picked file") << file << "{base}/picks/a.txt/x" << false;
    QTest::newRow("prefix of picked file") << file << "{base}/picks/a.txt.bak" << false;
    QTest::newRow("picked save target") << saveTarget << "{base}/picks/new.txt" << true;
    QTest::newRow("beside save target") << saveTarget << "{base}/picks/new.txt2" << false;
    QTest::newRow("picked folder itself") << folder << "{base}/picks/folder" << true;
    QTest::newRow("in picked folder") << folder << "{base}/picks/folder/inner.txt" << true;
    QTest::newRow("new below picked folder") << folder << "{base}/picks/folder/x/y.txt" << true;
    QTest::newRow("out of picked folder") << folder << "{base}/picks/folder/../b.txt" << false;
    QTest::newRow("prefix of picked folder") << folder << "{base}/picks/folder2/x" << false;
    QTest::newRow("two picks") << QStringList{"{base}/picks/a.txt", "{base}/picks/b.txt"}
                               << "{base}/picks/b.txt" << true;
    QTest::newRow("relative pick ignored")
        << QStringList{"picks/a.txt"} << "{base}/picks/a.txt" << false;
    QTest::newRow("empty pick ignored") << QStringList{""} << "{base}/picks/a.txt" << false;
}

void TestPermissions::fileSystemGrants() {
    QFETCH(QStringList, picked);
    QFETCH(QString, path);
    QFETCH(bool, allowed);

    FileSystemScope scope(m_base + QStringLiteral("/data"), QString());
    for (const QString &pick : picked) {
        scope.grant(expand(pick));
    }
    QCOMPARE(scope.resolve(expand(path)).has_value(), allowed);
}

void TestPermissions::fileSystemOneWriteGrant() {
    FileSystemScope scope(m_base + QStringLiteral("/data"), QString());
    const QString target = m_base + QStringLiteral("/picks/saved.md");
    scope.grantOneWrite(target);
    QVERIFY(scope.resolve(target));
    QVERIFY(!scope.resolve(m_base + QStringLiteral("/picks/other.md")));
    scope.takeOneWrite(m_base + QStringLiteral("/picks/./saved.md"));
    QVERIFY(!scope.resolve(target));

    // A lasting grant of the same file is not shortened by a later one-write pick.
    scope.grant(target);
    scope.grantOneWrite(target);
    scope.takeOneWrite(target);
    QVERIFY(scope.resolve(target));
}

void TestPermissions::fileSystemRefusalMessage() {
    const FileSystemScope scope(m_base + QStringLiteral("/data"), QString());
    QCOMPARE(scope.refusal(QStringLiteral("/etc/passwd")),
             QStringLiteral("Path not allowed by the file-system scope: /etc/passwd"));
    QCOMPARE(scope.refusal(m_base + QStringLiteral("/data/x")), std::nullopt);
}

void TestPermissions::urlSchemes_data() {
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("refusal"); // empty when allowed

    QTest::newRow("https") << "https://example.test/docs"
                           << "";
    QTest::newRow("http") << "http://example.test/"
                          << "";
    QTest::newRow("upper-case scheme") << "HTTPS://example.test/"
                                       << "";
    QTest::newRow("mailto") << "mailto:someone@example.test?subject=Hi"
                            << "";
    QTest::newRow("mailto upper case") << "MAILTO:someone@example.test"
                                       << "";
    QTest::newRow("tel") << "tel:+15550100"
                         << "";

    QTest::newRow("file") << "file:///etc/passwd"
                          << "URL scheme not allowed: file";
    QTest::newRow("javascript") << "javascript:alert(1)"
                                << "URL scheme not allowed: javascript";
    QTest::newRow("javascript mixed case") << "JavaScript:alert(1)"
                                           << "URL scheme not allowed: javascript";
    QTest::newRow("data") << "data:text/html,<b>x</b>"
                          << "URL scheme not allowed: data";
    QTest::newRow("custom") << "slack://open"
                            << "URL scheme not allowed: slack";
    QTest::newRow("ftp") << "ftp://example.test/"
                         << "URL scheme not allowed: ftp";
    QTest::newRow("scheme-looking prefix") << "httpx://example.test/"
                                           << "URL scheme not allowed: httpx";
    QTest::newRow("relative") << "/etc/passwd"
                              << "URL scheme not allowed: (none)";
    QTest::newRow("empty") << ""
                           << "URL not valid";
    QTest::newRow("invalid") << "http://exa mple.test/"
                             << "URL not valid";
}

void TestPermissions::urlSchemes() {
    QFETCH(QString, url);
    QFETCH(QString, refusal);

    QCOMPARE(UrlSchemePolicy::refusal(QUrl(url)).value_or(QString()), refusal);
}

QTEST_GUILESS_MAIN(TestPermissions)
#include "tst_permissions.moc"
