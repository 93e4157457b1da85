# Shared by run.sh and faults.sh: paths, a private nginx, timing helpers.
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../.." && pwd)"
build="${ZELK_BUILD_DIR:-$root/build}"
lib="$build/src/Download/libTvDownload.so"
fetch="$build/tests/auto/download/tasks/tvd_fetch"
# Other benchmarks that only want nginx and the helpers set BENCH_NO_TVD=1.
if [ "${BENCH_NO_TVD:-0}" != 1 ]; then
  for f in "$lib" "$fetch"; do
    [ -x "$f" ] || [ -f "$f" ] || { echo "missing $f: run scripts/build.sh first" >&2; exit 2; }
  done
fi

work="$(mktemp -d "${BENCH_DIR:-${TMPDIR:-/tmp}}/zelk-bench-download.XXXXXX")"
mkdir -p "$work/docs" "$work/out" "$work/nginx/tmp" "$work/registry" "$work/runtime"
chmod 700 "$work/runtime"
# The library in its own world: no proxy settings, own mutex folder.
export ZELK_REGISTRY_DIR="$work/registry" ZELK_RUNTIME_DIR="$work/runtime"
nginx_pid=""
# Runs under set -e: a killed child's status (143) must not end the trap
# before nginx is gone and the work folder removed.
cleanup() {
  if [ -n "$nginx_pid" ]; then
    kill "$nginx_pid" 2>/dev/null || true
    wait "$nginx_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

# The system interpreter: a user-level shim may take long to start.
py=python3; [ -x /usr/bin/python3 ] && py=/usr/bin/python3

free_port() {
  $py -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'
}

# start_nginx EXTRA: serves $work/docs on 127.0.0.1:$port, access log with
# the Range header and the bytes sent.
start_nginx() {
  port="$(free_port)"
  cat > "$work/nginx/nginx.conf" <<CONF
daemon off; master_process off; worker_processes 1;
error_log $work/nginx/error.log warn; pid $work/nginx/nginx.pid;
events { worker_connections 512; }
http {
  log_format ranges '\$uri "\$http_range" \$status \$body_bytes_sent';
  access_log $work/nginx/access.log ranges;
  default_type application/octet-stream;
  sendfile on; tcp_nopush on;
  client_body_temp_path $work/nginx/tmp/b; proxy_temp_path $work/nginx/tmp/p;
  fastcgi_temp_path $work/nginx/tmp/f; uwsgi_temp_path $work/nginx/tmp/u; scgi_temp_path $work/nginx/tmp/s;
  server { listen 127.0.0.1:$port; root $work/docs; $1 }
}
CONF
  /usr/sbin/nginx -p "$work/nginx" -c "$work/nginx/nginx.conf" &
  nginx_pid=$!
  for _ in $(seq 100); do
    (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && return 0
    sleep 0.05
  done
  echo "nginx did not start" >&2; exit 2
}

# make_file PATH MIB [SEED]: pseudo-random content, fast.
make_file() {
  head -c "$(( $2 * 1024 * 1024 ))" /dev/urandom > "$1"
}

now() { date +%s.%N; }
elapsed() { $py -c "print(f'{$2 - $1:.3f}')"; }
md5() { md5sum "$1" | cut -d' ' -f1; }
