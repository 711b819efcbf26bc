#pragma once

#include <QSize>

#include <cstdint>
#include <optional>

namespace berthline {

// The density a surface of ours is drawn at. Either the integer scale of the
// output it is on (wl_output.scale), given to the compositor as the
// surface's buffer scale; or the fractional scale the compositor prefers for
// the surface, in 120ths (wp_fractional_scale_v1): then the buffer is drawn
// at that density, at buffer scale 1, and a viewport shows it at the
// surface's own size.
struct SurfaceScale {
    int in120ths = 120; // 120 is 1x, 180 is 1.5x
    bool viewported = false;

    // An output's scale, kept within 1x to 4x.
    static SurfaceScale integer(int scale);
    // The compositor's preferred scale in 120ths, kept within 1x to 4x;
    // none for 0, which a compositor never sends.
    static std::optional<SurfaceScale> preferred(std::uint32_t in120ths);

    double factor() const { return in120ths / 120.0; }
    // The scale to give wl_surface.set_buffer_scale: 1 behind a viewport.
    int bufferScale() const { return viewported ? 1 : in120ths / 120; }
    // The scale rounded up: the integer scale of an output at this one, as
    // compositors report a fractional output's.
    int ceiling() const { return (in120ths + 119) / 120; }
    // The pixels of a buffer that covers `logical` units of the surface:
    // each side times the scale, rounded half away from zero as the
    // compositor rounds a surface's size.
    QSize pixels(QSize logical) const;

    friend bool operator==(const SurfaceScale&, const SurfaceScale&) = default;
};

// The compositor's preferred scales for one surface, taken once the surface
// is on an output: before that, a compositor can only guess (KWin tells 1x
// as the surface is made, then the output's scale once it is shown), and
// the surface's own first guess is the better one.
class PreferredScale {
public:
    // A new surface, on no output yet.
    void reset() { *this = {}; }
    // The surface entered an output: the scale to draw at now, if one was
    // heard.
    std::optional<SurfaceScale> entered();
    // The compositor's preferred scale in 120ths: the scale to draw at now,
    // if the surface is on an output and the scale is sound.
    std::optional<SurfaceScale> heard(std::uint32_t in120ths);

private:
    bool _onOutput = false;
    std::optional<SurfaceScale> _heard;
};

} // namespace berthline
