# Shared by ./test and ./run: makes sure the Debian packages the build needs
# are installed. Sourced, not run.

levrix_packages=(
  cmake ninja-build g++ clang pkg-config ccache
  libgtest-dev libgmock-dev
  libhidapi-dev libxtst-dev libx11-dev libevdev-dev libfontconfig-dev
  xvfb x11-xserver-utils
  weston qt6-wayland xwayland
  qt6-base-dev qt6-svg-dev qt6-translations-l10n libxkbcommon-dev libudev-dev
  desktop-file-utils appstream dpkg-dev
  qemu-system-x86 busybox-static xz-utils
  g++-mingw-w64-x86-64-posix mingw-w64-tools wine64 wine fonts-wine libwine-dev nsis
  x11-utils xdotool
  # The Windows program's art, icon and zip.
  librsvg2-bin imagemagick zip
)

levrix_install_deps() {
  local missing=()
  local p
  for p in "${levrix_packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
      missing+=("$p")
    fi
  done
  if [ ${#missing[@]} -eq 0 ]; then
    return 0
  fi
  if [ "$(id -u)" -ne 0 ]; then
    echo "LEVRIX needs these Debian packages. Install them with:" >&2
    echo "  sudo apt-get install -y ${missing[*]}" >&2
    return 1
  fi
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq || return 1
  apt-get install -y -qq --no-install-recommends "${missing[@]}" || return 1
}
