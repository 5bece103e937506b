-- Drives Debian's Ardour headless (ardour7-lua, Dummy backend) for ardour_presets_test.sh.
-- The step and its folders come in environment variables:
--   TESK_STEP      record: a new session, a stereo track per format, each with the plug-in, and a
--                  take recorded from the backend's test signal; writes each track's input clip
--                  as <format>-input.wav and the presets Ardour lists as <format>-presets.txt
--                  presets: each listed preset loaded in turn on the track's plug-in, then each
--                  again on a plug-in just added, the track bounced after it and compared with
--                  <format>-<preset>-reference.wav; then the session is saved
--                  reopen: the saved session opened again, each track bounced and compared with
--                  the reference of the preset the session was saved with
--   TESK_SESSION   the session's folder (its name is the folder's name)
--   TESK_WORK      where the clips, lists, references and the progress log are
-- Every preset loaded and every comparison is written to TESK_WORK/progress.log as it finishes,
-- so that the shell can put a time limit on each one. Any failure exits with status 1.

local step = os.getenv ("TESK_STEP")
local session_dir = os.getenv ("TESK_SESSION")
local work = os.getenv ("TESK_WORK")
local session_name = session_dir:match ("([^/]+)/*$")

local formats = {
	{ name = "VST3", type = ARDOUR.PluginType.VST3, plugin = "TESK Dynamics" },
	{ name = "LV2", type = ARDOUR.PluginType.LV2, plugin = os.getenv ("TESK_LV2_URI") },
}
-- 1e-5 of full scale: -100 dB.
local tolerance = 1e-5
local take_seconds = 4
-- The bounce and tesk-render's render are compared from here on. Before it the plug-in's
-- detectors may still remember the silence an idle Ardour runs it on (the LV2 one); tesk-render's
-- has heard nothing.
local compare_from_seconds = 1

local progress = assert (io.open (work .. "/progress.log", "a"))
local function report (line)
	progress:write (line, "\n")
	progress:flush ()
	print (line)
end

-- The shared helpers, from this script's own folder.
local audio = dofile (debug.getinfo (1, "S").source:match ("^@(.*/)") .. "ardour_audio.lua")
local read_wav, write_wav, region_samples = audio.read_wav, audio.write_wav, audio.region_samples
local wait_for_the_engine = audio.wait_for_the_engine

local function fail (message)
	report ("FAIL: " .. message)
	os.exit (1)
end

local function file_name (format, preset, suffix)
	return string.format ("%s/%s-%s-%s", work, format.name, preset:gsub ("[^%w]", "_"), suffix)
end

local function db (value)
	return value > 0 and 20 * math.log (value, 10) or -math.huge
end

-- The largest difference between the two from the given sample on, in dB of full scale.
local function difference_db (bounce, reference, from)
	assert (#bounce == #reference, "channel counts differ")
	local largest = 0
	for c = 1, #bounce do
		local a, b = bounce[c], reference[c]
		if #a ~= #b then fail (string.format ("the bounce has %d samples, the reference %d", #a, #b)) end
		for i = from, #a do
			local d = math.abs (a[i] - b[i])
			if d > largest then largest = d end
		end
	end
	return largest, db (largest)
end

local function track_of (format)
	local route = Session:route_by_name (format.name)
	assert (not route:isnil (), "no track " .. format.name)
	return route:to_track ()
end

local function plugin_insert_of (track)
	for i = 0, 16 do
		local processor = track:nth_plugin (i)
		if processor:isnil () then break end
		local insert = processor:to_insert ()
		if not insert:isnil () and insert:plugin (0):name ():find ("TESK") then return processor, insert end
	end
	fail ("no TESK Dynamics insert on " .. track:name ())
end

local function add_plugin (track, format)
	local processor = ARDOUR.LuaAPI.new_plugin (Session, format.plugin, format.type, "")
	if processor:isnil () then fail ("Ardour does not find the " .. format.name .. " plug-in") end
	if track:add_processor_by_index (processor, 0, nil, true) ~= 0 then
		fail ("Ardour could not add the " .. format.name .. " plug-in")
	end
	return processor
end

-- The presets Ardour offers in the plug-in's preset menu: those it finds as files (every LV2
-- preset, VST3 preset files) and a VST3 plug-in's programs, which only an instance lists.
local function offered_presets (insert, format)
	local plugin = insert:plugin (0)
	local labels = {}
	for preset in plugin:get_info ():get_presets (false):iter () do labels[#labels + 1] = preset.label end
	if format.type == ARDOUR.PluginType.VST3 then
		for program = 0, 127 do
			local preset = plugin:preset_by_uri (string.format ("VST3-P:%s:%04d", plugin:unique_id (), program))
			if not preset then break end
			labels[#labels + 1] = preset.label
		end
	end
	return labels
end

local function load_preset (insert, format, preset)
	report (string.format ("loading %s %s", format.name, preset))
	local plugin = insert:plugin (0)
	local record = plugin:preset_by_label (preset)
	if not record or not plugin:load_preset (record) then fail ("Ardour could not load " .. preset) end
	report (string.format ("loaded %s %s", format.name, preset))
end

local function take_of (track)
	local takes = {}
	for region in track:playlist ():region_list ():iter () do takes[#takes + 1] = region end
	if #takes ~= 1 then fail (track:name () .. " holds " .. #takes .. " regions, not one take") end
	return takes[1]
end

-- The take as Ardour bounces it: through the track's processors up to and including the given
-- one, or through none for nil_proc.
local function bounce (track, processor, label)
	local take = take_of (track)
	local start = take:position ():samples ()
	local region = track:bounce_range (start, start + take:length ():samples (), ARDOUR.InterThreadInfo (),
		processor, not processor:isnil (), label)
	if region:isnil () then fail ("Ardour did not bounce " .. track:name ()) end
	return region_samples (region, 2)
end

local function compare (format, track, processor, preset, label)
	local reference = read_wav (file_name (format, preset, "reference.wav"))
	local bounced = bounce (track, processor, label)
	-- Kept beside the reference for a look after a failure.
	write_wav (file_name (format, preset, label .. ".wav"), bounced, Session:nominal_sample_rate ())
	local largest, in_db = difference_db (bounced, reference, math.floor (compare_from_seconds * Session:nominal_sample_rate ()))
	report (string.format ("%s %s %s: largest difference %.3g (%.1f dB)", step, format.name, preset, largest, in_db))
	if largest > tolerance then
		fail (string.format ("%s %s after %s differs from tesk-render by %.1f dB", format.name, step, preset, in_db))
	end
end

if step == "record" then
	local backend = AudioEngine:set_backend ("None (Dummy)", "", "")
	-- A sweep whose level swells and fades, so that every preset has something to act on.
	backend:set_device_name ("Sine Sweep Swell")
	local session = create_session (session_dir, session_name, 48000)
	if not session then fail ("Ardour could not create a session") end

	for _, format in ipairs (formats) do
		local track = session:new_audio_track (2, 2, nil, 1, format.name, ARDOUR.PresentationInfo.max_order,
			ARDOUR.TrackMode.Normal, true):front ()
		add_plugin (track, format)
		track:rec_enable_control ():set_value (1, PBD.GroupControlDisposition.NoGroup)
	end

	session:maybe_enable_record (false)
	session:request_roll (ARDOUR.TransportRequestSource.TRS_UI)
	ARDOUR.LuaAPI.usleep (math.floor (take_seconds * 1e6))
	session:request_stop (false, false, ARDOUR.TransportRequestSource.TRS_UI)
	-- The take becomes a region once the butler has finished writing it after the stop.
	local function recorded ()
		for _, format in ipairs (formats) do
			if track_of (format):playlist ():region_list ():size () == 0 then return false end
		end
		return true
	end
	for _ = 1, 500 do
		if not session:transport_rolling () and recorded () then break end
		ARDOUR.LuaAPI.usleep (10000)
	end
	session:disable_record (false, false)

	for _, format in ipairs (formats) do
		local track = track_of (format)
		track:rec_enable_control ():set_value (0, PBD.GroupControlDisposition.NoGroup)
		-- A stopped track still monitors its input: without one the plug-in hears only silence
		-- between the bounces, in this session and every time it is opened again.
		track:input ():disconnect_all (nil)
		-- The take as the plug-in receives it, region fades included: the input tesk-render is given.
		write_wav (string.format ("%s/%s-input.wav", work, format.name),
			bounce (track, ARDOUR.LuaAPI.nil_proc (), "input"), session:nominal_sample_rate ())

		local _, insert = plugin_insert_of (track)
		local list = assert (io.open (string.format ("%s/%s-presets.txt", work, format.name), "w"))
		for _, label in ipairs (offered_presets (insert, format)) do list:write (label, "\n") end
		list:close ()
	end
	report ("record: done")
	session:save_state ("", false, false, false, false, false)
	close_session ()

elseif step == "presets" then
	local session = load_session (session_dir, session_name)
	if not session then fail ("Ardour could not open the session") end
	for _, format in ipairs (formats) do
		local track = track_of (format)
		local presets = {}
		for preset in io.lines (string.format ("%s/%s-presets.txt", work, format.name)) do presets[#presets + 1] = preset end

		-- One after another on the track's plug-in, as a user goes down the menu.
		local processor, insert = plugin_insert_of (track)
		for _, preset in ipairs (presets) do load_preset (insert, format, preset) end

		-- Each again on a plug-in just added, bounced and compared: like tesk-render's, it has heard
		-- nothing but silence before the take, while the track's plug-in still carries the last
		-- bounce in its detectors.
		for _, preset in ipairs (presets) do
			track:remove_processor (processor, nil, true)
			processor = add_plugin (track, format)
			load_preset (processor:to_insert (), format, preset)
			wait_for_the_engine ()
			compare (format, track, processor, preset, "preset")
		end
	end
	session:save_state ("", false, false, false, false, false)
	close_session ()

elseif step == "reopen" then
	local session = load_session (session_dir, session_name)
	if not session then fail ("Ardour could not open the session") end
	wait_for_the_engine ()
	for _, format in ipairs (formats) do
		local track = track_of (format)
		local processor = plugin_insert_of (track)
		local presets = {}
		for preset in io.lines (string.format ("%s/%s-presets.txt", work, format.name)) do presets[#presets + 1] = preset end
		compare (format, track, processor, presets[#presets], "reopen")
	end
	-- Closed without saving, so that every opening starts from the same saved session.
	close_session ()
else
	fail ("unknown step " .. tostring (step))
end
