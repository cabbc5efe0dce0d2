// The baseline of bench_firstframe: a minimal Qt Widgets program that opens a 900 x 700
// window. It prints "frame" once the window's first frame is painted and then its peak
// resident memory as "peak <KiB>", and exits; with `--stay` it stays open, idle, for measuring
// its resident memory.
#include <QApplication>
#include <QFile>
#include <QTimer>
#include <QWidget>

#include <cstdio>

namespace {

long long peakKiB() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

// Reports once the first paint of `window` has gone through (all children included).
class FirstFrame final : public QObject {
public:
    FirstFrame(QWidget *window, bool stay)
        : m_window(window)
        , m_stay(stay) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (!m_seen && !m_stay && watched == m_window && event->type() == QEvent::Paint) {
            m_seen = true;
            QTimer::singleShot(0, [] {
                std::printf("frame\npeak %lld\n", peakKiB());
                std::fflush(stdout);
                QCoreApplication::exit(0);
            });
        }
        return false;
    }

private:
    QWidget *m_window;
    bool m_stay;
    bool m_seen = false;
};

} // namespace

int main(int argc, char **argv) {
    QApplication app(argc, argv);
    QWidget window;
    window.resize(900, 700);
    FirstFrame frame(&window, QCoreApplication::arguments().contains(QStringLiteral("--stay")));
    window.installEventFilter(&frame);
    window.show();
    return QApplication::exec();
}
