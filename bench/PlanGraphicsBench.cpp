// Time to draw one text label (a transparent GIF) and one thermostat label (a PNG), which the data
// service does on the main thread inside StorePlanObject, and to list the cities of the largest
// region. Each against a reference measured in the same run: a bare cairo canvas of the thermostat
// label's size, filled once. Targets: each label under 2 ms, the cities under 1 ms.
//
// Environment: NC_BENCH_ROUNDS (default 7; the median round counts).
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "dbserver/data/DataLayer.h"
#include "dbserver/data/Database.h"
#include "dbserver/data/DatabaseSchema.h"
#include "dbserver/data/EndpointValues.h"
#include "dbserver/data/LocationTable.h"
#include "dbserver/data/Locations.h"
#include "dbserver/data/PlanGraphics.h"
#include "foundation/UpdateSerials.h"
#include "platform/Graphics.h"
#include "platform/SQLiteTable.h"

using namespace nc;

namespace {

// Median over rounds of the mean time of one call, in microseconds.
double measure(const std::function<void()>& work, int rounds) {
    work();  // warm: fonts, palette, caches
    std::vector<double> times;
    for (int r = 0; r < rounds; ++r) {
        int n = 0;
        auto start = std::chrono::steady_clock::now();
        std::chrono::duration<double, std::micro> spent{};
        // Repeats the call until at least 200 ms have passed, so a short call is averaged over
        // many: one of 50 us runs about 4,000 times. The time starts at 0, so n is at least 1 at
        // the division.
        while (spent.count() < 200000) {
            work();
            ++n;
            spent = std::chrono::steady_clock::now() - start;
        }
        times.push_back(spent.count() / n);
    }
    std::sort(times.begin(), times.end());
    // The middle of the sorted round means, index 3 of 7, so single disturbed rounds do not count.
    // An even number of rounds takes the upper of the two middle values.
    return times[times.size() / 2];
}

}  // namespace

int main() {
    const char* env = std::getenv("NC_BENCH_ROUNDS");
    // Text that is not a number becomes 0 in atoi and is raised to 1, because the median needs at
    // least one round.
    const int rounds = env ? std::max(1, std::atoi(env)) : 7;

    char tmpl[] = "/tmp/nc-bench-plans-XXXXXX";
    if (!mkdtemp(tmpl)) return 1;
    const std::string dataDir = std::string(tmpl) + "/";
    setenv("NC_DATA_DIR", dataDir.c_str(), 1);
    setenv("NC_IMAGES_DIR", (dataDir + "Images/").c_str(), 1);
    // The process ID keeps the shared region separate from other running processes; the same name
    // is unlinked at the end.
    const std::string region = "NC.UpdateSerials.bench." + std::to_string(getpid());
    SetUpdateSerialsRegionName(region);
    CreateUpdateSerials();
    CreateDatabases(dataDir);
    data::TDataLayer dataLayer;

    // The database is new, so this device and the endpoint after it get row ID 1. The literal 1 in
    // the endpoint's DeviceID, in the value calls and in the thermostat object relies on that.
    GetDatabase().ExecSQL("INSERT INTO Devices (ObjectID, DeviceModel, Description, DeviceType, Address, Managed, "
                          "IsOnline) VALUES ('', 'TH-1', 'thermostat', 4, '0013A20040A1B2C3', 0, 0)");
    GetDatabase().ExecSQL("INSERT INTO Endpoints (EndpointName, Address, EndpointType, Functional, ObjectID, "
                          "OnImageType, OffImageType, DeviceID, Capabilities) VALUES ('t', '1', 13, 1, '', 'gif', "
                          "'gif', 1, 0)");
    // The readings are stored before timing starts, so the thermostat label has values to draw.
    data::SetEndpointValueDouble(1, EndpointValueType::evtMeasuredTemperatureC, 21.3);
    data::SetEndpointValueDouble(1, EndpointValueType::evtThermostatDesiredTempC, 22);
    data::SetEndpointValueInteger(1, EndpointValueType::evtThermostatMode, 2);

    DB_PlanObject text;
    text.ObjectType = PlanObjectType::otTextLabel;
    text.Text = "Living room";
    text.Width = 140;
    text.Height = 40;
    text.Font = {"Tahoma", 12, {}, 0};
    DB_PlanObject thermostat;
    thermostat.ObjectType = PlanObjectType::otThermostatLabel;
    thermostat.EndpointID = 1;
    thermostat.Height = 100;

    const data::TLocationTable& t = data::LocationTable;
    size_t largest = 0;
    // Starts at 1 because region 0 is already the first candidate. The strict comparison keeps the
    // earlier region on a tie.
    for (size_t i = 1; i < t.RegionCount; ++i)
        if (t.Regions[i].CityCount > t.Regions[largest].CityCount) largest = i;
    // The region holds an index into the countries, and names are looked up through text().
    // GetLocationCities is asked by name, so both names are prepared outside the timed call.
    const std::string country(t.text(t.Countries[t.Regions[largest].Country].Name));
    const std::string regionName(t.text(t.Regions[largest].Name));

    // Creating and releasing the canvas is part of the reference, as a new one is made in each
    // call. The size 290 x 100 is repeated in the drawing measurements below and must stay the
    // same there.
    double reference = measure([] { TCanvas c(290, 100, true); c.FillRect(0, 0, 290, 100, {0, 0, 0}); }, rounds);
    double textLabel = measure([&] { data::DrawLabelPicture(text, false); }, rounds);
    double thermostatLabel = measure([&] { data::DrawLabelPicture(thermostat, false); }, rounds);
    // Fetched once, so the drawing time below leaves out collecting the values. The drawing and
    // encoding figures therefore need not add up to the whole label's time.
    const data::TLabelValues thermostatValues = data::LabelValues(thermostat);
    double thermostatDraw = measure([&] { TCanvas c(290, 100, true); data::Draw(c, thermostatValues); }, rounds);
    // One finished picture is encoded again and again, so the encoding time contains no drawing.
    TCanvas drawn(290, 100, true);
    data::Draw(drawn, thermostatValues);
    double pngEncode = measure([&] { drawn.EncodePNG(); }, rounds);
    size_t cityCount = 0;
    // Keeps the number of cities from the timed call for the report, which shows how large the
    // measured list was.
    double cities = measure([&] { cityCount = data::GetLocationCities(country, regionName).size(); }, rounds);

    std::printf("reference: a 290 x 100 cairo canvas, filled            %8.1f us\n", reference);
    std::printf("text label (140 x 40 GIF)                              %8.1f us  %6.1fx reference  (target < 2000 us)\n",
                textLabel, textLabel / reference);
    std::printf("thermostat label (290 x 100 PNG)                       %8.1f us  %6.1fx reference  (target < 2000 us)\n",
                thermostatLabel, thermostatLabel / reference);
    std::printf("  of which drawing %.1f us, PNG encoding %.1f us\n", thermostatDraw, pngEncode);
    std::printf("GetLocationCities, largest region (%s, %s: %zu cities) %8.1f us  %6.1fx reference  (target < 1000 us)\n",
                country.c_str(), regionName.c_str(), cityCount, cities, cities / reference);

    // The databases are closed before their folder is deleted. The shared region is unlinked
    // separately, since it is not in that folder and would outlive the process.
    CloseDatabase();
    CloseUpdateSerials();
    shm_unlink(("/" + region).c_str());
    std::filesystem::remove_all(tmpl);
    return 0;
}
