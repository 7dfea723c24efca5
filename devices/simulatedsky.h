#pragma once

#include <memory>
#include <vector>

#include <opencv2/core.hpp>

#include "devices/simulatedlens.h"

namespace devices {

// A night sky through a telescope, for the simulated camera that stands on one: a banded
// planet with four moons in the middle, and stars of several brightnesses around it, under a
// slight seeing that makes them shimmer from frame to frame. The camera adds its noise.
//
// The scene is laid out in fractions of the frame, its sizes in fractions of the frame's
// width, so it looks the same at any frame size; stars are never drawn smaller than
// minimumSeeing pixels.
class SimulatedSky {
public:
    // A point of light: a star, or a moon (which has a small disc of its own).
    struct Light {
        cv::Point2d at;     // in fractions of the frame's width and height
        double peak = 0.0;  // its brightest value in focus at the default exposure, 0 to 255
        double size = 0.0;  // its own standard deviation in fractions of the width (0: a star)
        cv::Scalar colour;  // blue, green, red, each 0 to 1
    };
    static const std::vector<Light>& lights();

    // The seeing: a star's standard deviation in pixels in perfect focus.
    static double seeingSigma(int width);
    static constexpr double minimumSeeing = 0.8;
    // The planet's centre and its equatorial diameter, in pixels.
    static cv::Point2d planetCentre(cv::Size size);
    static double planetDiameter(int width);

    // Makes what depends on the frame's size and type (8-bit, one or three channels), the
    // exposure (light is multiplied by `gain`, then `offset` is added, as the sensor does) and
    // the defocus blur in pixels; only what changed is made anew. Gives the sky's own glow
    // without noise: the frame that the camera adds its noise to before draw().
    const cv::Mat& prepare(cv::Size size, int type, double gain, double offset, double blur);

    // Draws the planet, its moons and the stars into a frame of the prepared size and type,
    // each shifted and widened a little by this frame's seeing.
    void draw(cv::Mat& frame, cv::RNG& rng) const;

private:
    void makePlanet();

    cv::Size size;
    int type = -1;
    double gain = -1.0;
    double offset = 0.0;
    double blur = -1.0;
    cv::Mat glow;            // the background under the present exposure
    cv::Mat planet;          // the planet's light, 32-bit float blue-green-red, blurred
    cv::Mat exposed;         // the planet under the present exposure, in the frame's type
    cv::Point planetCorner;  // where `planet` and `exposed` go in the frame
};

// The simulated camera on this index stands on a telescope and sees the sky; the others see
// the slide under the microscope.
inline constexpr int skyCamera = 1;

// What one simulated camera sees through its optics: the sky or the slide, as sharp as its
// focus makes it. Used on the camera's reading thread only.
struct SimulatedOptics {
    explicit SimulatedOptics(bool telescope)
        : sky(telescope ? std::make_unique<SimulatedSky>() : nullptr) {}
    std::unique_ptr<SimulatedSky> sky;  // none under the microscope
    Defocused slide;                    // the slide, blurred as the focus is
    Defocused darkfield;                // its darkfield picture, the same
    double blur = 0.0;                  // the defocus the present picture was made with
};

}  // namespace devices
