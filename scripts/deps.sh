# Sourced by the other scripts. tvk_install PKG... installs with apt-get only
# what is missing, and says nothing when everything is already there.
tvk_install() {
  local missing=()
  local pkg
  for pkg in "$@"; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  if [ -z "${TVK_APT_UPDATED:-}" ]; then
    apt-get update -qq >/dev/null
    TVK_APT_UPDATED=1
  fi
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

# What every build needs.
TVK_BASE_PACKAGES=(build-essential cmake ninja-build openjdk-17-jdk-headless libssl-dev)
export TVK_JOBS="${TVK_JOBS:-$(nproc)}"
