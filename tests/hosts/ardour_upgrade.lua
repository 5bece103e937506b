-- Drives Debian's Ardour headless (ardour7-lua, Dummy backend) for the session made with the
-- framework's LV2 build and opened again with our own. The step and its files come in the
-- environment:
--   TESK_STEP      save: a new session with one stereo track, the plug-in on it at the settings
--                  of TESK_SETTINGS (a factory preset, then parameters set as the plug-in window
--                  sets them), saved and closed
--                  reopen: the saved session opened again; what Ardour loaded in the insert is
--                  written to TESK_WORK/controls.txt, a take recorded from the backend's test
--                  signal with the plug-in switched off, and the take written as input.wav and as
--                  bounced through the plug-in as bounce.wav; then the control of port
--                  TESK_MOVE_PORT set to TESK_MOVE_VALUE and the take bounced again as moved.wav
--                  resave: the session opened, saved and closed, so that it holds our own state
--                  automation: the saved session opened; its controls written to controls.txt as
--                  in reopen, then how the automation of port TESK_AUTOMATION_PORT stands (its
--                  state, its events) and the value that port plays at TESK_AUTOMATION_AT seconds
--                  written to TESK_WORK/automation.txt; closed without saving
--   TESK_AUTOMATION in the save step, a file of lines "ID SECONDS VALUE": events of an automation
--                  lane on the property ID, whose lane is then left playing
--   TESK_SESSION   the session's folder (its name is the folder's name)
--   TESK_SETTINGS  lines "preset = NAME" and "ID = VALUE", in the order they are applied
--   TESK_WORK      where the clips and controls.txt go
-- Any failure exits with status 1.

local step = os.getenv ("TESK_STEP")
local session_dir = os.getenv ("TESK_SESSION")
local session_name = session_dir:match ("([^/]+)/*$")
local work = os.getenv ("TESK_WORK")
local uri = "https://tesk-dynamics.audio/plugins/dynamics"
local track_name = "Kick"
local take_seconds = 3

-- The shared helpers, from this script's own folder.
local audio = dofile (debug.getinfo (1, "S").source:match ("^@(.*/)") .. "ardour_audio.lua")
local write_wav, region_samples = audio.write_wav, audio.region_samples
local wait_for_the_engine = audio.wait_for_the_engine

local function fail (message)
	print ("FAIL: " .. message)
	os.exit (1)
end

local function settings ()
	local list = {}
	for line in io.lines (os.getenv ("TESK_SETTINGS")) do
		local key, value = line:match ("^%s*([%w_]+)%s*=%s*(.-)%s*$")
		if key then list[#list + 1] = { key = key, value = value } end
	end
	return list
end

local function the_track ()
	local route = Session:route_by_name (track_name)
	if route:isnil () then fail ("no track " .. track_name) end
	return route:to_track ()
end

-- The track's first processor that is a plug-in insert. A plug-in Ardour could not find stays in
-- the session as a stub that is no insert.
local function the_insert (track)
	local processor = track:nth_plugin (0)
	if processor:isnil () then fail ("the track holds no plug-in that Ardour could load") end
	local insert = processor:to_insert ()
	if insert:isnil () then fail ("the track's plug-in is a stub: " .. processor:name ()) end
	return processor, insert
end

-- What Ardour loaded in the insert, to TESK_WORK/controls.txt: the plug-in, its port count, and
-- the value of each input control.
local function write_controls (processor, plugin)
	local controls = assert (io.open (work .. "/controls.txt", "w"))
	controls:write (string.format ("plugin = %s\n", plugin:unique_id ()))
	controls:write (string.format ("ports = %d\n", plugin:parameter_count ()))
	for port = 0, plugin:parameter_count () - 1 do
		if plugin:parameter_is_control (port) and plugin:parameter_is_input (port) then
			local value = ARDOUR.LuaAPI.get_processor_param (processor, port, false)
			controls:write (string.format ("%d %s = %.9g\n", port, plugin:parameter_label (port), value))
		end
	end
	controls:close ()
end

if step == "save" then
	AudioEngine:set_backend ("None (Dummy)", "", "")
	local session = create_session (session_dir, session_name, 48000)
	if not session then fail ("Ardour could not create a session") end
	local track = session:new_audio_track (2, 2, nil, 1, track_name, ARDOUR.PresentationInfo.max_order,
		ARDOUR.TrackMode.Normal, true):front ()
	local processor = ARDOUR.LuaAPI.new_plugin (session, uri, ARDOUR.PluginType.LV2, "")
	if processor:isnil () then fail ("Ardour does not find the plug-in") end
	if track:add_processor_by_index (processor, 0, nil, true) ~= 0 then fail ("Ardour could not add the plug-in") end
	local plugin = processor:to_insert ():plugin (0)

	-- The framework's build offers its parameters as properties, named property-<URI>:<id>.
	local properties = {}
	local automatable = processor:to_automatable ()
	for parameter in automatable:all_automatable_params ():iter () do
		local control = automatable:automation_control (parameter, false)
		local id = control:name ():match ("^property%-.*:([%w_]+)$")
		if id then properties[id] = control end
	end

	for _, setting in ipairs (settings ()) do
		if setting.key == "preset" then
			local preset = plugin:preset_by_label (setting.value)
			if not preset or not plugin:load_preset (preset) then fail ("Ardour could not load " .. setting.value) end
		else
			local control = properties[setting.key]
			if not control then fail ("the plug-in has no property " .. setting.key) end
			control:set_value (tonumber (setting.value), PBD.GroupControlDisposition.NoGroup)
		end
		wait_for_the_engine ()
	end
	local automation = os.getenv ("TESK_AUTOMATION")
	if automation and automation ~= "" then
		for line in io.lines (automation) do
			local id, seconds, value = line:match ("^%s*([%w_]+)%s+([%d.]+)%s+([-%d.]+)%s*$")
			if id then
				local control = properties[id]
				if not control then fail ("the plug-in has no property " .. id) end
				local when = Temporal.timepos_t (math.floor (tonumber (seconds) * session:nominal_sample_rate ()))
				control:alist ():add (when, tonumber (value), false, false)
				control:set_automation_state (ARDOUR.AutoState.Play)
			end
		end
	end
	session:save_state ("", false, false, false, false, false)
	close_session ()

elseif step == "automation" then
	AudioEngine:set_backend ("None (Dummy)", "", "")
	local session = load_session (session_dir, session_name)
	if not session then fail ("Ardour could not open the session") end
	local processor, insert = the_insert (the_track ())
	local plugin = insert:plugin (0)
	write_controls (processor, plugin)

	local port = tonumber (os.getenv ("TESK_AUTOMATION_PORT"))
	local control = processor:to_automatable ():automation_control (
		Evoral.Parameter (ARDOUR.AutomationType.PluginAutomation, 0, port), false)
	if control:isnil () then fail ("the plug-in has no control for port " .. port) end
	local list = control:alist ()
	local report = assert (io.open (work .. "/automation.txt", "w"))
	report:write (string.format ("playing = %s\n", control:automation_state () == ARDOUR.AutoState.Play and "yes" or "no"))
	for event in list:events ():iter () do
		report:write (string.format ("event %.6f = %.9g\n", event.when:samples () / session:nominal_sample_rate (), event.value))
	end
	-- Rolled up to that time from the start, the plug-in's port holds what the lane plays there.
	local at = tonumber (os.getenv ("TESK_AUTOMATION_AT"))
	session:request_locate (0, false, ARDOUR.LocateTransportDisposition.MustStop, ARDOUR.TransportRequestSource.TRS_UI)
	wait_for_the_engine ()
	session:request_roll (ARDOUR.TransportRequestSource.TRS_UI)
	ARDOUR.LuaAPI.usleep (math.floor (at * 1e6))
	session:request_stop (false, false, ARDOUR.TransportRequestSource.TRS_UI)
	for _ = 1, 500 do
		if not session:transport_rolling () then break end
		ARDOUR.LuaAPI.usleep (10000)
	end
	report:write (string.format ("stopped at = %.6f\n", session:transport_sample () / session:nominal_sample_rate ()))
	report:write (string.format ("played = %.9g\n", ARDOUR.LuaAPI.get_processor_param (processor, port, false)))
	report:close ()
	close_session ()

elseif step == "reopen" then
	-- A sweep whose level swells and fades, the take's signal.
	AudioEngine:set_backend ("None (Dummy)", "", ""):set_device_name ("Sine Sweep Swell")
	local session = load_session (session_dir, session_name)
	if not session then fail ("Ardour could not open the session") end
	local track = the_track ()
	local processor, insert = the_insert (track)
	local plugin = insert:plugin (0)

	write_controls (processor, plugin)

	-- The take goes past a plug-in switched off, so that, like tesk-render's, the plug-in has heard
	-- only silence before the bounce.
	processor:deactivate ()
	track:rec_enable_control ():set_value (1, PBD.GroupControlDisposition.NoGroup)
	session:maybe_enable_record (false)
	session:request_roll (ARDOUR.TransportRequestSource.TRS_UI)
	ARDOUR.LuaAPI.usleep (math.floor (take_seconds * 1e6))
	session:request_stop (false, false, ARDOUR.TransportRequestSource.TRS_UI)
	for _ = 1, 500 do
		if not session:transport_rolling () and track:playlist ():region_list ():size () > 0 then break end
		ARDOUR.LuaAPI.usleep (10000)
	end
	session:disable_record (false, false)
	track:rec_enable_control ():set_value (0, PBD.GroupControlDisposition.NoGroup)
	track:input ():disconnect_all (nil)
	processor:activate ()
	wait_for_the_engine ()

	local takes = {}
	for region in track:playlist ():region_list ():iter () do takes[#takes + 1] = region end
	if #takes ~= 1 then fail ("the track holds " .. #takes .. " regions, not one take") end
	local take = takes[1]
	local start = take:position ():samples ()
	local finish = start + take:length ():samples ()
	local rate = session:nominal_sample_rate ()
	local function bounce (through, name)
		local region = track:bounce_range (start, finish, ARDOUR.InterThreadInfo (), through, not through:isnil (), name)
		if region:isnil () then fail ("Ardour did not bounce the track") end
		write_wav (string.format ("%s/%s.wav", work, name), region_samples (region, 2), rate)
	end
	bounce (ARDOUR.LuaAPI.nil_proc (), "input")
	bounce (processor, "bounce")

	-- One control moved as a user moves it; switched off and on again, the plug-in starts afresh.
	local port, value = tonumber (os.getenv ("TESK_MOVE_PORT")), tonumber (os.getenv ("TESK_MOVE_VALUE"))
	if not ARDOUR.LuaAPI.set_processor_param (processor, port, value) then fail ("Ardour could not set port " .. port) end
	processor:deactivate ()
	wait_for_the_engine ()
	processor:activate ()
	wait_for_the_engine ()
	bounce (processor, "moved")
	-- Closed without saving: the session stays as the framework's build left it.
	close_session ()

elseif step == "resave" then
	local session = load_session (session_dir, session_name)
	if not session then fail ("Ardour could not open the session") end
	the_insert (the_track ())
	wait_for_the_engine ()
	session:save_state ("", false, false, false, false, false)
	close_session ()
else
	fail ("unknown step " .. tostring (step))
end
