# Sourced by the scripts that wait on windows and servers: wait_until SECONDS COMMAND... runs the
# command until it succeeds, for up to that many seconds (windows and servers come slowly on a
# loaded machine); false when it never did.
wait_until() {
  local deadline=$((SECONDS + $1))
  shift
  until "$@"; do
    [ "$SECONDS" -ge "$deadline" ] && return 1
    sleep 0.1
  done
}
