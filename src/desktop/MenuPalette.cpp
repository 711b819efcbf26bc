/*
 * Keeps one replaceable palette function for the process and calls it at every request, so no
 * palette is cached between calls.
 */
#include "desktop/MenuPalette.h"

#include <QGuiApplication>

#include <utility>

namespace berthline {

namespace {

std::function<QPalette()>& source() {
    static std::function<QPalette()> palette;
    return palette;
}

} // namespace

void setMenuPalette(std::function<QPalette()> palette) {
    source() = std::move(palette);
}

QPalette menuPalette() {
    return source() ? source()() : QGuiApplication::palette();
}

} // namespace berthline
