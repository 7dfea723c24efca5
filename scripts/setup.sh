#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing need, when missing.
# Runs as root or through sudo; does nothing when everything is already there.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-serialport-dev libgl-dev
  libopencv-dev
  libavformat-dev libavcodec-dev libswscale-dev libavutil-dev  # the video writer
  libyuv-dev  # the video writer's conversion to YUV 4:2:0
  libturbojpeg0-dev  # the MJPEG decoder of the camera path
  libbenchmark-dev
  libtiff-dev  # calibrated TIFF stills
  libcfitsio-dev  # FITS stills
  fitsverify python3-astropy  # peers: the FITS checker and reader that astronomers use
  python3-sep  # peer: the source extractor's flux_radius beside our half-flux radius
  python3-numpy ffmpeg python3-tifffile  # peers: numpy, ffprobe, a TIFF reader that knows ImageJ
  siril  # peer: siril-cli reads the SER recordings as the field's stacking programs do
  locales  # locale sources: a test makes a decimal-comma locale of its own with localedef
  xvfb xauth xdotool fonts-dejavu-core fonts-liberation2
  imagemagick  # import -window root: pictures of the program under Xvfb
  fonts-liberation  # Liberation Sans Narrow, the face the control window's captions fit in
  clang-format clang-tidy
  clang libclang-rt-14-dev  # libFuzzer for scripts/fuzz.sh
  ccache  # scripts/test.sh compiles only what changed since its last run
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ "${#missing[@]}" -eq 0 ]; then
  exit 0
fi

sudo=()
if [ "$(id -u)" -ne 0 ]; then
  sudo=(sudo)
fi
echo "installing: ${missing[*]}"
"${sudo[@]}" apt-get update -q
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
