/*
 * Reads one column of the module's CSV line at spread intervals and stores it as the measured
 * temperature. Work decides when a reading is due, and Read checks the configuration, fetches the
 * line and picks the column. Read raises on every reading it cannot use, and Work turns that into
 * a log line, so a bad reading never stops the schedule.
 */
#include "controlserver/ipext/EndpointControlExtensionRME1PT.h"

#include <fmt/printf.h>

#include "foundation/HTTPClient.h"
#include "foundation/ServiceSocket.h"
#include "platform/Exception.h"
#include "platform/SysUtils.h"

namespace nc {

namespace {
constexpr int64_t MaxReply = 64 * 1024;
}  // namespace

TRME1_PTControl::TRME1_PTControl(TExtensionHost& Host, const DB_Endpoint& Endpoint, const DB_Device& Device)
    : TTemperatureSensorControlExtension(Host, Endpoint, Device), random_(std::random_device{}()) {
    FNextRead = Tick() + FirstReadMs + int64_t(random_() % SpreadMs);
}

TRME1_PTControl::~TRME1_PTControl() = default;

bool TRME1_PTControl::Work() {
    if (Tick() < FNextRead) return false;
    // The next time is set before reading, so a module that fails is asked again at the normal
    // pace and not at once.
    FNextRead = Tick() + ReadMs + int64_t(random_() % SpreadMs);
    try {
        Read();
        return true;
    } catch (const std::exception& e) {
        Log(e.what());
        return false;
    }
}

// A column that is missing or holds no number is no reading: nothing is stored.
void TRME1_PTControl::Read() {
    const std::string host = Trim(FDevice.Address);
    if (!IsPlainHost(host, true)) throw Exception(fmt::sprintf("Invalid module address \"%s\"", FDevice.Address));
    int column = 0;
    if (!TryStrToInt(Trim(FEndpointAddress), column) || column < 1)
        throw Exception(fmt::sprintf("Invalid column number \"%s\"", FEndpointAddress));
    // The client is made at the first reading with a usable configuration and kept for the later
    // ones.
    if (!client_) {
        client_ = std::make_unique<THTTPClient>(ConfiguredPeerListeners());
        const TExtensionSettings& s = FHost.Settings();
        client_->ConnectTimeout = client_->SendTimeout = client_->ReceiveTimeout = s.DeviceRequestMs;
        client_->TotalTimeout = s.DeviceRequestMs;
        client_->MaxBodySize = MaxReply;
        client_->Abort = FHost.Abort();
    }
    const std::string text = client_->Get("http://" + host + "/temp.csv");
    // Only the first line counts; a text without a line end is taken whole, since substr accepts
    // npos as the length.
    const std::string line = text.substr(0, text.find_first_of("\r\n"));
    std::vector<std::string> columns;
    for (size_t start = 0;;) {
        const size_t comma = line.find(',', start);
        // After the last comma the length is npos minus start, which substr cuts to the rest of
        // the line. An empty line still gives one empty column.
        columns.push_back(Trim(std::string_view(line).substr(start, comma - start)));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    if (size_t(column) > columns.size())
        throw Exception(fmt::sprintf("The module's reading has no column %d", column));
    const std::optional<double> tenths = ParseDotNumber(columns[size_t(column) - 1]);
    if (!tenths) throw Exception(fmt::sprintf("Column %d of the module's reading is no number: \"%s\"", column,
                                              columns[size_t(column) - 1].substr(0, 40)));
    // A column text of "215" gives 21.5 degrees.
    const double value = *tenths / 10;
    if (value < OutOfRange) {
        Log("Measured temperature: " + DotNumberText(value));
        StoreMeasuredTemperature(value);
    } else {
        Log("Measured temperature: " + DotNumberText(value) + " (out of range - ignored)");
    }
}

}  // namespace nc
