-- wrk script: POST /api ping with the client token, a new TLS connection per request, and a
-- tally of answers that are not exactly the ping text.
local token = os.getenv("ZAVO_BENCH_TOKEN") or ""
local ping = '{ "response":"success" }'

wrk.method = "POST"
wrk.body = "namespace=zavo&command=ping"
wrk.headers["Host"] = "local.ledgro.localhost:60342"
wrk.headers["Referer"] = "https://app.ledgro.localhost/bench"
wrk.headers["Cookie"] = "clientAuthToken=" .. token
wrk.headers["Content-Type"] = "application/x-www-form-urlencoded"
-- zavo closes after every answer anyway; this makes nginx do the same.
wrk.headers["Connection"] = "close"

local threads = {}

function setup(thread)
  table.insert(threads, thread)
end

function init(args)
  wrong = 0
  answers = 0
end

function response(status, headers, body)
  answers = answers + 1
  if status ~= 200 or body ~= ping then
    wrong = wrong + 1
  end
end

function done(summary, latency, requests)
  local wrongTotal, answersTotal = 0, 0
  for _, t in ipairs(threads) do
    wrongTotal = wrongTotal + t:get("wrong")
    answersTotal = answersTotal + t:get("answers")
  end
  local e = summary.errors
  io.write(string.format("RESULT requests=%d duration_us=%d rps=%.1f p50_us=%d p99_us=%d answers=%d wrong=%d " ..
                         "err_connect=%d err_read=%d err_write=%d err_status=%d err_timeout=%d\n",
    summary.requests, summary.duration, summary.requests / (summary.duration / 1e6),
    latency:percentile(50), latency:percentile(99), answersTotal, wrongTotal,
    e.connect, e.read, e.write, e.status, e.timeout))
end
