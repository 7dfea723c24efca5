#include "devices/simulatedsky.h"

#include <algorithm>
#include <cmath>

#include <opencv2/imgproc.hpp>

#include "devices/simulatedlens.h"

namespace devices {

namespace {

constexpr double skyGlow = 14.0;            // the sky's own light at the default exposure
constexpr double planetLight = 215.0;       // the planet's brightest zone at its centre
constexpr double planetShare = 0.065;       // its equatorial diameter, of the frame's width
constexpr double flattening = 0.935;        // its polar diameter, of the equatorial one
constexpr double tilt = 8.0 * CV_PI / 180;  // its equator against the frame's rows
constexpr double seeingShare = 1.6 / 3840;  // a star's sigma in focus, of the frame's width
constexpr double shimmer = 0.3;             // the seeing's wander per frame, of the seeing
constexpr double breathing = 0.07;          // and its change of size per frame

double smoothstep(double a, double b, double x) {
    const double t = std::clamp((x - a) / (b - a), 0.0, 1.0);
    return t * t * (3 - 2 * t);
}

// How much of a dark belt lies at latitude l (-1 south pole to 1 north pole, seen upright):
// two broad equatorial belts, two narrow ones further out, and darker polar regions.
double belt(double l) {
    const auto band = [l](double from, double to) {
        const double soft = 0.025;
        return smoothstep(from - soft, from + soft, l) *
               (1.0 - smoothstep(to - soft, to + soft, l));
    };
    return std::max({band(0.10, 0.27), band(-0.31, -0.13), 0.6 * band(0.42, 0.50),
                     0.6 * band(-0.56, -0.48), 0.5 * smoothstep(0.70, 0.85, std::abs(l))});
}

// The planet seen upright: its light in blue, green, red at a point (x, y) in equatorial
// radii, before the limb darkening.
cv::Vec3d surface(double x, double y) {
    const cv::Vec3d zone(0.74, 0.86, 0.94);
    const cv::Vec3d dark(0.42, 0.55, 0.74);
    // The belts' edges are wavy, as the planet's winds make them.
    const double l = y / flattening + 0.018 * std::sin(11.0 * x + 4.0 * y);
    const double b = belt(l);
    cv::Vec3d c = zone * (1.0 - b) + dark * b;
    // A great red oval in the southern belt.
    const double sx = (x - 0.28) / 0.14;
    const double sy = (y / flattening + 0.24) / 0.075;
    const double spot = 1.0 - smoothstep(0.7, 1.0, std::sqrt(sx * sx + sy * sy));
    const cv::Vec3d red(0.40, 0.50, 0.86);
    return c * (1.0 - spot) + red * spot;
}

}  // namespace

const std::vector<SimulatedSky::Light>& SimulatedSky::lights() {
    // Positions from the frame's centre, in frame widths. The moons stand on the planet's
    // equator, at these distances in its equatorial radii.
    static const std::vector<Light> all = [] {
        const cv::Scalar white(1, 1, 1), blue(1.0, 0.88, 0.78), yellow(0.72, 0.9, 1.0),
            orange(0.5, 0.76, 1.0);
        std::vector<Light> v{
            {{-0.38, -0.20}, 600, 0, white}, {{0.31, -0.17}, 320, 0, blue},
            {{-0.22, 0.19}, 230, 0, yellow}, {{0.40, 0.15}, 160, 0, orange},
            {{-0.08, -0.23}, 120, 0, white}, {{0.12, 0.21}, 90, 0, blue},
            {{-0.42, 0.05}, 60, 0, yellow},  {{0.21, -0.06}, 45, 0, white},
            {{-0.16, 0.09}, 35, 0, orange},  {{0.35, -0.02}, 25, 0, white},
            {{0.03, 0.17}, 18, 0, blue},     {{-0.30, -0.09}, 12, 0, white},
        };
        const double radius = planetShare / 2;
        const cv::Scalar moon(0.78, 0.88, 0.95);
        for (const auto& [distance, peak, size] :
             {std::tuple{-6.2, 170.0, 0.00040}, std::tuple{-3.1, 190.0, 0.00036},
              std::tuple{2.4, 150.0, 0.00034}, std::tuple{9.5, 120.0, 0.00046}}) {
            const cv::Point2d at(distance * radius * std::cos(tilt),
                                 distance * radius * std::sin(tilt));
            v.push_back({at, peak, size, moon});
        }
        return v;
    }();
    return all;
}

double SimulatedSky::seeingSigma(int width) { return std::max(minimumSeeing, width * seeingShare); }

cv::Point2d SimulatedSky::planetCentre(cv::Size size) {
    return {size.width / 2.0 + 0.3, size.height / 2.0 - 0.2};
}

double SimulatedSky::planetDiameter(int width) { return planetShare * width; }

const cv::Mat& SimulatedSky::prepare(cv::Size newsize, int newtype, double newgain,
                                     double newoffset, double newblur) {
    const bool shape = newsize != size || newtype != type;
    const bool focus = shape || newblur != blur;
    const bool exposure = focus || newgain != gain || newoffset != offset;
    size = newsize;
    type = newtype;
    gain = newgain;
    offset = newoffset;
    blur = newblur;
    if (focus) makePlanet();
    if (exposure) {
        glow =
            cv::Mat(size, type, cv::Scalar::all(cv::saturate_cast<uchar>(skyGlow * gain + offset)));
        cv::Mat light = planet;
        if (CV_MAT_CN(type) == 1) cv::cvtColor(planet, light, cv::COLOR_BGR2GRAY);
        light.convertTo(exposed, CV_MAT_DEPTH(type), gain);
    }
    return glow;
}

void SimulatedSky::makePlanet() {
    const double radius = planetDiameter(size.width) / 2;
    const double seeing = seeingSigma(size.width);
    const double spread = std::sqrt(seeing * seeing + blur * blur);
    const int half = static_cast<int>(std::ceil(radius + 3.5 * spread)) + 2;
    const cv::Point2d centre = planetCentre(size);
    planetCorner = cv::Point(static_cast<int>(std::floor(centre.x)) - half,
                             static_cast<int>(std::floor(centre.y)) - half);
    planet = cv::Mat(2 * half + 1, 2 * half + 1, CV_32FC3, cv::Scalar::all(0));
    const double c = std::cos(tilt);
    const double s = std::sin(tilt);
    for (int y = 0; y < planet.rows; ++y) {
        for (int x = 0; x < planet.cols; ++x) {
            const double u = (planetCorner.x + x - centre.x) / radius;
            const double v = (planetCorner.y + y - centre.y) / radius;
            // Upright: the equator along x, north up.
            const double px = u * c + v * s;
            const double py = -(-u * s + v * c);
            const double rho = std::sqrt(px * px + (py / flattening) * (py / flattening));
            // Its edge anti-aliased over a pixel.
            const double cover = std::clamp((1.0 - rho) * radius + 0.5, 0.0, 1.0);
            if (cover <= 0.0) continue;
            const double mu =
                std::sqrt(std::max(0.0, 1.0 - std::min(rho, 1.0) * std::min(rho, 1.0)));
            const double limb = 0.42 + 0.58 * mu;
            const cv::Vec3d light = surface(px, py) * (planetLight * limb * cover);
            planet.at<cv::Vec3f>(y, x) =
                cv::Vec3f(static_cast<float>(light[0]), static_cast<float>(light[1]),
                          static_cast<float>(light[2]));
        }
    }
    lensBlur(planet, planet, spread);
}

void SimulatedSky::draw(cv::Mat& frame, cv::RNG& rng) const {
    if (frame.size() != size || frame.type() != type || exposed.empty()) return;
    const double seeing = seeingSigma(size.width);
    const double wander = shimmer * seeing;
    const cv::Rect whole(0, 0, frame.cols, frame.rows);

    // The planet, moved as a whole by the air's wander.
    {
        thread_local cv::Mat moved;
        const cv::Matx23d shift(1, 0, rng.gaussian(wander), 0, 1, rng.gaussian(wander));
        cv::warpAffine(exposed, moved, shift, exposed.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT,
                       cv::Scalar::all(0));
        const cv::Rect place = cv::Rect(planetCorner, exposed.size()) & whole;
        if (!place.empty()) {
            cv::Mat part = frame(place);
            cv::add(part, moved(place - planetCorner), part);
        }
    }

    // The stars and moons: round Gaussians, each wandering and breathing on its own.
    const int channels = frame.channels();
    std::vector<float> across;
    std::vector<float> down;
    for (const Light& light : lights()) {
        const double own = light.size * size.width;
        const double air = seeing * std::clamp(1.0 + breathing * rng.gaussian(1.0), 0.8, 1.2);
        const double focused = own * own + seeing * seeing;
        const double spread2 = own * own + air * air + blur * blur;
        const double spread = std::sqrt(spread2);
        // The light is what the star gives in focus, spread over the wider disc.
        const double height = light.peak * gain * focused / spread2;
        const cv::Point2d at(size.width / 2.0 + light.at.x * size.width + rng.gaussian(wander),
                             size.height / 2.0 + light.at.y * size.width + rng.gaussian(wander));
        const int half = static_cast<int>(std::ceil(3.5 * spread)) + 1;
        const cv::Rect box =
            cv::Rect(static_cast<int>(std::lround(at.x)) - half,
                     static_cast<int>(std::lround(at.y)) - half, 2 * half + 1, 2 * half + 1) &
            whole;
        if (box.empty()) continue;
        across.resize(static_cast<std::size_t>(box.width));
        down.resize(static_cast<std::size_t>(box.height));
        for (int i = 0; i < box.width; ++i) {
            const double d = box.x + i - at.x;
            across[static_cast<std::size_t>(i)] =
                static_cast<float>(std::exp(-d * d / (2 * spread2)));
        }
        for (int j = 0; j < box.height; ++j) {
            const double d = box.y + j - at.y;
            down[static_cast<std::size_t>(j)] =
                static_cast<float>(height * std::exp(-d * d / (2 * spread2)));
        }
        float tint[3];
        if (channels == 1) {
            tint[0] = static_cast<float>(0.114 * light.colour[0] + 0.587 * light.colour[1] +
                                         0.299 * light.colour[2]);
        } else {
            for (int c = 0; c < 3; ++c) tint[c] = static_cast<float>(light.colour[c]);
        }
        for (int j = 0; j < box.height; ++j) {
            uchar* row = frame.ptr<uchar>(box.y + j) + box.x * channels;
            const float dj = down[static_cast<std::size_t>(j)];
            for (int i = 0; i < box.width; ++i) {
                const float v = dj * across[static_cast<std::size_t>(i)];
                for (int c = 0; c < channels; ++c) {
                    uchar& p = row[i * channels + c];
                    p = cv::saturate_cast<uchar>(p + v * tint[c]);
                }
            }
        }
    }
}

}  // namespace devices
