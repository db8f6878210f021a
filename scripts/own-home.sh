# Sourced by the scripts that run the tests and the programs: own_home FOLDER makes FOLDER the
# home of everything started from here on (HOME, and the XDG configuration, cache and data
# folders below it), so that what Qt, the window manager and the libraries keep for the user
# never lands in the user's own home.
own_home() {
  export HOME=$1
  export XDG_CONFIG_HOME=$HOME/.config XDG_CACHE_HOME=$HOME/.cache XDG_DATA_HOME=$HOME/.local/share
  mkdir -p "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_DATA_HOME"
}
