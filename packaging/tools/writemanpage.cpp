// Writes the manual page quilltide(1), made from the program's own command-line table.
//
//   quilltide_writemanpage OUTPUT-FILE

#include "host/manpage.h"

#include <QSaveFile>

#include <cstdio>

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT-FILE\n", argv[0]);
        return 2;
    }
    QSaveFile file(QString::fromLocal8Bit(argv[1]));
    if (!file.open(QIODevice::WriteOnly) || file.write(quilltide::ManPage::render().toUtf8()) < 0 ||
        !file.commit()) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
