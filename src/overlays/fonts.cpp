#include "overlays/fonts.hpp"

#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QString>

namespace overlays {

namespace {

QString qt_text(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<int>(s.size())); }

}  // namespace

int substitute_missing_faces(const FaceSubstitute* first, const FaceSubstitute* last) {
#ifdef Q_OS_WIN
    (void)first;
    (void)last;
    return 0;
#else
    const QStringList families = QFontDatabase().families();
    int done = 0;
    for (const FaceSubstitute* s = first; s != last; ++s) {
        const QString face = qt_text(s->face);
        const QString substitute = qt_text(s->substitute);
        if (families.contains(face, Qt::CaseInsensitive)) continue;
        if (!families.contains(substitute, Qt::CaseInsensitive)) continue;
        QFont::removeSubstitutions(face);
        QFont::insertSubstitution(face, substitute);
        ++done;
    }
    if (first != last) {
        QFont base = QGuiApplication::font();
        base.setFamily(qt_text(first->face));
        QGuiApplication::setFont(base);
    }
    return done;
#endif
}

int substitute_missing_faces() {
    return substitute_missing_faces(FACE_SUBSTITUTES.data(), FACE_SUBSTITUTES.data() + FACE_SUBSTITUTES.size());
}

}  // namespace overlays
