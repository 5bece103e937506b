-- What the headless Ardour scripts share (ardour_session.lua, ardour_upgrade.lua): audio files
-- and regions as tables of samples, one per channel. Loaded with dofile; returns its functions.
local audio = {}

-- Reads the samples of a 32-bit float WAV as one table per channel.
function audio.read_wav (path)
	local file = assert (io.open (path, "rb"))
	local data = file:read ("a")
	file:close ()
	assert (data:sub (1, 4) == "RIFF" and data:sub (9, 12) == "WAVE", path .. " is not a WAV file")
	local position = 13
	local channels, bits, format
	while position + 8 <= #data do
		local id, size = data:sub (position, position + 3), string.unpack ("<I4", data, position + 4)
		local body = position + 8
		if id == "fmt " then
			format, channels = string.unpack ("<I2I2", data, body)
			bits = string.unpack ("<I2", data, body + 14)
		elseif id == "data" then
			-- 3 is IEEE float; 0xFFFE is WAVE_FORMAT_EXTENSIBLE, whose sub-format is checked by size
			assert ((format == 3 or format == 0xFFFE) and bits == 32, path .. " does not hold 32-bit floats")
			local frames = size // (4 * channels)
			local samples = {}
			for c = 1, channels do samples[c] = {} end
			local offset = body
			for i = 1, frames do
				for c = 1, channels do
					samples[c][i], offset = string.unpack ("<f", data, offset)
				end
			end
			return samples
		end
		position = body + size + (size % 2)
	end
	error (path .. " has no data chunk")
end

-- Writes tables of samples, one per channel, as a 32-bit float WAV.
function audio.write_wav (path, samples, rate)
	local channels, frames = #samples, #samples[1]
	local parts = { "RIFF", string.pack ("<I4", 36 + 4 * channels * frames), "WAVE",
		"fmt ", string.pack ("<I4I2I2I4I4I2I2", 16, 3, channels, rate, rate * 4 * channels, 4 * channels, 32),
		"data", string.pack ("<I4", 4 * channels * frames) }
	local frame = {}
	for i = 1, frames do
		for c = 1, channels do frame[c] = string.pack ("<f", samples[c][i]) end
		parts[#parts + 1] = table.concat (frame)
	end
	local file = assert (io.open (path, "wb"))
	file:write (table.concat (parts))
	file:close ()
end

-- The audio of a region, one table per channel.
function audio.region_samples (region, channels)
	local readable = region:to_audioregion ():to_readable ()
	local length = region:length ():samples ()
	local memory = ARDOUR.DSP.DspShm (length)
	local samples = {}
	for c = 1, channels do
		assert (readable:read (memory:to_float (0), 0, length, c - 1) == length, "short read of " .. region:name ())
		local array = memory:to_float (0):array ()
		samples[c] = {}
		for i = 1, length do samples[c][i] = array[i] end
	end
	return samples
end

-- A few process cycles, so that what was set has reached the audio thread (before a bounce).
function audio.wait_for_the_engine ()
	ARDOUR.LuaAPI.usleep (300000)
end

return audio
