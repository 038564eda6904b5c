/*
 * Runs one control connection. Bytes are read with a stop-aware wait and cut into packets by a
 * PacketReader, and each packet's JSON goes to ControlHandler. answer applies the outcome to the
 * shared SimContext (request counts, changed configuration, queued record, reboot) before the
 * faults decide whether and how the ack is sent. Those effects therefore happen even when the
 * silent, late-ack or cut faults keep the reply from the client. A failed send, a cut, a stop, an
 * idle minute or too many bytes without a packet ends the connection.
 */
#include "sim/ControlService.h"

#include "sim/ControlHandler.h"
#include "sim/JsonRead.h"
#include "sim/PacketReader.h"
#include "sim/Packets.h"

namespace camsim {

namespace {

// The reader's limit: more bytes than this since the last complete packet closes the connection.
constexpr uint32_t REQUEST_DECODER_BYTES = 256 * 1024; // a full "tpd_cfg" is far below this
constexpr int IDLE_CLOSE_MS = 60000;
// Each ack send may take this long before it counts as failed and the connection closes.
constexpr int SEND_TIMEOUT_MS = 5000;
constexpr int LATE_ACK_MS = 6000; // past the client's 5000 ms receive time-out

enum class Next { Continue, Close };

// Returns Close when the connection must end after this request.
Next answer(SimContext& context, const ControlHandler& handler, int fd, const char* peer,
            const std::string& text)
{
    Json::Value request;
    const bool parsed = parseJson(text.data(), text.size(), request);
    const ControlOutcome outcome = handler.handle(request, parsed);
    // For text that did not parse, the raw text is kept as the last request under the empty
    // method.
    context.countRequest(outcome.method, parsed ? request : Json::Value(text));
    context.log.write("control %s: recv %s", peer,
                      parsed ? (outcome.method.empty() ? "(no method)" : outcome.method.c_str())
                             : "(unparsable json)");

    if (!outcome.changedKey.empty())
        context.configChanged(outcome.changedKey);
    // With 64 records already waiting the trigger is dropped, yet the client still receives a
    // success ack.
    if (outcome.trigger && !context.queueRecord(TRGSRC_SOFT_TRIGGER))
        context.log.write("control %s: record queue full, trigger dropped", peer);
    if (outcome.reboot) {
        context.log.write("control %s: rebooting: video and record connections restart", peer);
        context.reboot();
    }

    const FaultSet& faults = context.faults;
    // The connection stays open with no reply, so the client's request goes unanswered.
    if (faults.has(Fault::Silent)) {
        context.log.write("control %s: silent, no ack", peer);
        return Next::Continue;
    }
    if (faults.has(Fault::LateAck)) {
        context.log.write("control %s: holding the ack of %s for %d ms", peer,
                          outcome.method.c_str(), LATE_ACK_MS);
        // The hold ends early when the simulator stops, and the connection then closes without an
        // ack.
        if (!sleepUnlessStopped(context.stop, LATE_ACK_MS))
            return Next::Close;
    }
    WireFaults wire;
    wire.badJson = faults.has(Fault::BadJson);
    wire.garbage = faults.has(Fault::GarbageBetweenPackets);
    if (faults.has(Fault::OversizePacket))
        wire.minimumBytes = CLIENT_CONTROL_DECODER_BYTES + 4096;
    const std::vector<uint8_t> packet = buildPacket(outcome.ack, nullptr, 0, wire);
    const bool cut = faults.has(Fault::CloseMidPacket);
    // Half the bytes, rounded down (50 of a 101-byte packet), are sent and the connection then
    // closes.
    const size_t length = cut ? packet.size() / 2 : packet.size();
    if (sendAll(fd, packet.data(), length, context.stop, SEND_TIMEOUT_MS) != IoResult::Ok) {
        context.log.write("control %s: sending the ack of %s failed, closing", peer,
                          outcome.method.c_str());
        return Next::Close;
    }
    if (cut) {
        context.log.write("control %s: send half of the ack of %s, closing", peer,
                          outcome.method.c_str());
        return Next::Close;
    }
    context.log.write("control %s: send ack %s code %d (%zu bytes)", peer,
                      stringMember(outcome.ack, "method", "").c_str(),
                      intMember(outcome.ack, "code", 0), packet.size());
    return Next::Continue;
}

} // namespace

void serveControl(SimContext& context, Fd connection, const std::string& peer)
{
    ++context.counters.controlConnections;
    const ControlHandler handler(context.store, context.faults);
    context.log.write("control %s: connected", peer.c_str());
    PacketReader reader(REQUEST_DECODER_BYTES);
    // At most 10240 bytes per read; the reader keeps any partial packet between reads.
    std::vector<uint8_t> buffer(10240);
    std::vector<ReceivedPacket> packets;
    for (;;) {
        const IoResult waited = waitReadable(connection.get(), context.stop, IDLE_CLOSE_MS);
        if (waited == IoResult::Stopped) {
            context.log.write("control %s: closed, simulator stopping", peer.c_str());
            return;
        }
        if (waited == IoResult::Timeout) {
            context.log.write("control %s: idle for %d s, closing", peer.c_str(),
                              IDLE_CLOSE_MS / 1000);
            return;
        }
        const long n = receiveSome(connection.get(), buffer.data(), buffer.size());
        // -1 goes back to waiting; 0, -2 or an error from the wait end the connection.
        if (n == -1)
            continue;
        if (n == 0 || n == -2 || waited == IoResult::Error) {
            context.log.write("control %s: %s", peer.c_str(),
                              n == 0 ? "closed by the client" : "receive failed, closing");
            return;
        }
        packets.clear();
        reader.feed(buffer.data(), static_cast<size_t>(n), packets);
        // Checked after every feed, so garbage or an oversize packet closes the connection once
        // the bytes since the last packet boundary exceed the capacity.
        if (reader.bytesSincePacket() > reader.capacity()) {
            context.log.write("control %s: %zu bytes without a packet (garbage or oversize), "
                              "closing",
                              peer.c_str(), reader.bytesSincePacket());
            return;
        }
        // Several packets from one read are answered in order; a Close from any of them drops the
        // rest.
        for (const ReceivedPacket& packet : packets) {
            if (answer(context, handler, connection.get(), peer.c_str(), packet.json) ==
                Next::Close)
                return;
        }
    }
}

} // namespace camsim
