-- Drives headless Ardour (ardour7-lua) for scripts/host-check: creates a session with one stereo
-- track, records a take to be replaced by the test signal, inserts the plug-in, sets parameters
-- and saves; or reopens the session and reads the parameters back.
-- Settings come from the environment (HC_*); results are printed as tab-separated lines:
--   param <stage> <label> <value>   every control input of the plug-in (host units)
--   latency <samples>, block <samples>, category <the category Ardour files it under>

local function env(name)
  local value = os.getenv(name)
  assert(value and value ~= "", "missing " .. name)
  return value
end

local mode, dir, name = env("HC_MODE"), env("HC_SESSION_DIR"), env("HC_SESSION_NAME")
local rate, block = tonumber(env("HC_RATE")), tonumber(env("HC_BLOCK"))

local backend = AudioEngine:set_backend("None (Dummy)", "", "")
assert(backend, "no dummy backend")
backend:set_sample_rate(rate)
backend:set_buffer_size(block)

local function print_params(stage, proc)
  local plug = proc:to_insert():plugin(0)
  local n = 0
  for j = 0, plug:parameter_count() - 1 do
    if plug:parameter_is_control(j) then
      if plug:parameter_is_input(j) then
        print(string.format("param\t%s\t%s\t%.9g", stage, plug:parameter_label(j), ARDOUR.LuaAPI.get_processor_param(proc, n, false)))
      end
      n = n + 1
    end
  end
end

-- Sets "Label=value;Label=value" by control label.
local function set_params(proc, settings)
  local plug = proc:to_insert():plugin(0)
  for label, value in string.gmatch(settings, "([^=;]+)=([^;]+)") do
    local n, found = 0, false
    for j = 0, plug:parameter_count() - 1 do
      if plug:parameter_is_control(j) then
        if plug:parameter_is_input(j) and plug:parameter_label(j) == label then
          found = ARDOUR.LuaAPI.set_processor_param(proc, n, tonumber(value))
        end
        n = n + 1
      end
    end
    if not found then print("error\tcannot set " .. label) end
  end
end

if mode == "create" then
  local session = create_session(dir, name, rate)
  assert(session, "cannot create the session")
  print("block\t" .. session:get_block_size())

  local tracks = session:new_audio_track(2, 2, nil, 1, "Rack", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true)
  local track = tracks:front()
  track:input():disconnect_all(nil)
  track:input():audio(0):connect("system:capture_1")
  track:input():audio(1):connect("system:capture_2")

  -- There is no headless import: record a take of about the wanted length, whose files the
  -- caller overwrites with the test signal.
  track:rec_enable_control():set_value(1, PBD.GroupControlDisposition.NoGroup)
  session:maybe_enable_record(false)
  session:request_roll(ARDOUR.TransportRequestSource.TRS_UI)
  ARDOUR.LuaAPI.usleep(math.floor(tonumber(env("HC_SECONDS")) * 1000000))
  session:request_stop(false, false, ARDOUR.TransportRequestSource.TRS_UI)
  ARDOUR.LuaAPI.usleep(500000)
  session:disable_record(false, false)
  track:rec_enable_control():set_value(0, PBD.GroupControlDisposition.NoGroup)

  local ptype = env("HC_FORMAT") == "LV2" and ARDOUR.PluginType.LV2 or ARDOUR.PluginType.VST3
  local proc = ARDOUR.LuaAPI.new_plugin(session, env("HC_PLUGIN"), ptype, "")
  if proc:isnil() then
    print("error\tcannot load " .. env("HC_PLUGIN"))
  else
    track:add_processor_by_index(proc, 0, nil, true)
    print("category\t" .. proc:to_insert():plugin(0):get_info().category)
    print_params("inserted", proc)
    set_params(proc, os.getenv("HC_SET") or "")
    print_params("set", proc)
    print("latency\t" .. proc:signal_latency())
  end
  session:save_state("", false, false, false, false, false)
  close_session()
elseif mode == "recall" then
  local session = load_session(dir, name)
  assert(session, "cannot open the session")
  local proc = session:route_by_name("Rack"):nth_plugin(0)
  if proc:isnil() then
    print("error\tno plug-in after reopening")
  else
    print_params("recall", proc)
    print("latency\t" .. proc:signal_latency())
  end
  close_session()
end
