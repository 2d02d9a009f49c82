"""Plans and their pictures, the location pick lists and the weather store, through port 8001.

The pictures are checked with Pillow. With NC_RENDERS_DIR set, one picture of each kind is saved
there as PNG for a person to look at.
"""
import base64
import io
import os
import sqlite3
import struct
import zlib

import pytest
import requests
from PIL import Image

from ncsystem import wait_port

SERVICE = "http://127.0.0.1:8001/json/DBService/"
WHEN = {"Date": {"Day": 1, "Month": 1, "Year": 2030}, "Time": {"Hour": 12, "Minute": 0, "Second": 0, "Millisecond": 0}}
RENDERS = os.environ.get("NC_RENDERS_DIR")


def call(operation, body=None):
    r = requests.post(SERVICE + operation, json=body or {}, timeout=30)
    assert r.status_code == 200, (operation, r.text)
    return r.json()


def make_skin(folder, name):
    """A skin of three solid parts whose left and right widths differ; corners are fuchsia."""
    folder.mkdir(parents=True, exist_ok=True)
    (folder / f"{name}.ini").write_text("[NormalFont]\nName=Tahoma\nSize=9\nColor=16777215\nStyle=B\n"
                                        "[HighlightFont]\nName=Tahoma\nSize=9\nColor=65535\n")
    for state in ("normal", "highlight"):
        for part, width, color in (("left", 6, (204, 0, 0)), ("center", 2, (0, 153, 0)), ("right", 9, (0, 0, 204))):
            im = Image.new("RGB", (width, 24), color)
            if part == "left":
                im.putpixel((0, 0), (255, 0, 255))
            im.save(folder / f"{name}.{part}.{state}.bmp")


def gif_frames_and_interlace(data):
    """Image descriptors of a GIF file: their count and whether each is interlaced."""
    assert data[:6] == b"GIF89a"
    at = 13
    if data[10] & 0x80:
        at += 3 << ((data[10] & 7) + 1)
    frames = []
    while data[at] != 0x3B:
        if data[at] == 0x21:  # extension: label, then sub-blocks
            at += 2
            while data[at]:
                at += data[at] + 1
            at += 1
        elif data[at] == 0x2C:
            flags = data[at + 9]
            frames.append(bool(flags & 0x40))
            at += 10
            if flags & 0x80:
                at += 3 << ((flags & 7) + 1)
            at += 1  # code size
            while data[at]:
                at += data[at] + 1
            at += 1
        else:
            raise AssertionError(f"unexpected block {data[at]:#x}")
    return frames


def check_gif(data):
    assert gif_frames_and_interlace(data) == [True]
    im = Image.open(io.BytesIO(data))
    assert im.format == "GIF" and getattr(im, "n_frames", 1) == 1
    assert im.mode == "P"
    assert im.info["transparency"] == im.getpixel((0, 0))
    return im


def check_png(data):
    im = Image.open(io.BytesIO(data))
    assert im.format == "PNG" and im.mode == "RGBA"
    w, h = im.size
    for corner in ((0, 0), (w - 1, 0), (0, h - 1), (w - 1, h - 1)):
        assert im.getpixel(corner)[3] == 0, corner
    assert im.getpixel((w // 2, h - 4))[3] == 255
    return im


def save(name, data):
    if RENDERS:
        os.makedirs(RENDERS, exist_ok=True)
        Image.open(io.BytesIO(data)).convert("RGBA").save(os.path.join(RENDERS, name + ".png"))


def plan_object(plan_id, object_type, **fields):
    o = {"PlanObjectID": 0, "PlanID": plan_id, "ScriptObjectID": "", "ObjectType": object_type,
         "ObjectSubType": "ostNone", "Text": "Living room", "EndpointID": 0, "EndpointType": 0, "ShowUnits": True,
         "X": 10, "Y": 10, "Width": 140, "Height": 40, "AutoSize": False,
         "Font": {"Name": "Tahoma", "Size": 12, "Style": ["fsBold"], "Color": 0x0000FF},
         "ClickAction": {"ActionType": "atNone", "Target": ""}, "DblClickAction": {"ActionType": "atNone", "Target": ""},
         "OffDownImageFormat": "", "OnUpImageFormat": "", "MouseOutImageFormat": "", "MouseOverImageFormat": "",
         "Parameters": []}
    o.update(fields)
    return o


def picture(object_id, image_type="oitMouseOut"):
    reply = call("GetPlanObjectImage", {"PlanObjectID": object_id, "ImageType": image_type})
    return reply["Extension"], base64.b64decode(reply["Result"])


@pytest.fixture
def images(tmp_path):
    folder = tmp_path / "Images"
    make_skin(folder / "Buttons", "Blue")
    (folder / "Weather").mkdir(parents=True)
    Image.new("RGBA", (32, 32), (250, 200, 0, 255)).save(folder / "Weather" / "Question.png")
    return folder


@pytest.fixture
def server(start, images):
    s = start("NCDBServer", env={"NC_IMAGES_DIR": str(images) + "/"})
    wait_port(8001)
    yield s
    code, _, err = s.stop()
    assert code == 0, err


def add_endpoint(endpoint_type, model="NCX-1000"):
    device = {"DeviceID": 0, "Comments": "", "ScriptObjectID": "", "DeviceModel": model, "Description": "Sensor",
              "Technology": 4, "Managed": True, "Address": "0013A20040A1B2C3", "IsOnline": True, "Parameters": []}
    device_id = call("StoreDevice", {"Device": device})["Result"]
    endpoint = {"EndpointID": 0, "ScriptObjectID": "", "DeviceID": device_id, "DeviceAddress": "", "DeviceModel": "",
                "Description": "Sensor", "Address": "1", "EndpointType": endpoint_type, "Functional": True,
                "Capabilities": 0, "Technology": 0, "OffDownImageFormat": "gif", "OnUpImageFormat": "gif",
                "Parameters": []}
    return call("StoreEndpoint", {"Endpoint": endpoint})["Result"]


def set_value(endpoint_id, value_type, value):
    call("SetEndpointValueStr", {"EndpointID": endpoint_id, "ValueType": value_type, "Value": str(value)})


def test_every_kind_of_plan_object_gets_its_picture(server):
    plan = {"PlanID": 0, "ScriptObjectID": "", "Description": "Ground floor", "Width": 1024, "Height": 768,
            "ButtonSkin": "Blue", "ScreenSaverTimeout": 0, "HorizontalAlign": "haCenter", "VerticalAlign": "vaTop",
            "Default": True, "UpdateSerialNumber": 0, "ObjectsUpdateSerialNumber": 0, "CamerasUpdateSerialNumber": 0}
    plan_id = call("StorePlan", {"Plan": plan})["Result"]
    assert call("EnumeratePlanButtonSkins")["Result"] == ["Blue"]

    text = call("StorePlanObject", {"PlanObject": plan_object(plan_id, "otTextLabel", Text="Living room")})["Result"]
    ext, data = picture(text)
    assert ext == "gif"
    im = check_gif(data)
    assert im.size == (140, 40)
    save("text-label", data)

    sensor = add_endpoint(12)
    set_value(sensor, "evtMeasuredTemperatureC", "21.3")
    set_value(sensor, "evtHumidityPercentage", "47.6")
    temperature = call("StorePlanObject", {"PlanObject": plan_object(plan_id, "otTemperatureSensorLabel",
                                                                     EndpointID=sensor)})["Result"]
    ext, data = picture(temperature)
    assert ext == "png" and check_png(data).size == (200, 100)
    assert call("GetPlanObject", {"PlanObjectID": temperature})["Result"]["Width"] == 200
    save("temperature-label", data)
    humidity = call("StorePlanObject", {"PlanObject": plan_object(plan_id, "otHumiditySensorLabel",
                                                                  EndpointID=sensor, Height=60)})["Result"]
    ext, data = picture(humidity)
    assert ext == "png" and check_png(data).size == (200, 100)
    save("humidity-label", data)

    thermostat = call("StorePlanObject", {"PlanObject": plan_object(
        plan_id, "otThermostatLabel", EndpointID=sensor, Parameters=[{"Name": "TemperatureUnit", "Value": "F"}])})
    ext, data = picture(thermostat["Result"])
    assert ext == "png" and check_png(data).size == (290, 100)
    save("thermostat-label", data)

    # A new value redraws the labels that show it.
    before = picture(temperature)[1]
    set_value(sensor, "evtMeasuredTemperatureC", "25")
    assert picture(temperature)[1] != before

    observation = {"LocationID": "LEMD", "DateTime": WHEN,
                   "Metar": "LEMD 011200Z", "WindDirectionDegrees": 90, "WindSpeedKnots": 12, "TemperatureCelsius": 14.7,
                   "HumidityPercentage": 60, "DewPointCelsius": 5, "PressureMillibars": 1015,
                   "CloudConditions": "ccClear", "WeatherConditions": "wcNormal", "WeatherImageType": "",
                   "WeatherImage": ""}
    weather = call("StorePlanObject", {"PlanObject": plan_object(
        plan_id, "otWeatherLabel", ObjectSubType="ostTemperatureC",
        Parameters=[{"Name": "WeatherLocation", "Value": "LEMD"}])})["Result"]
    question = picture(weather)[1]
    check_gif(question)
    assert call("StoreLastWeatherObservation", {"LastObservation": observation})["Result"] is True
    ext, data = picture(weather)
    assert data != question
    check_gif(data)
    save("weather-label", data)
    icon = call("StorePlanObject", {"PlanObject": plan_object(
        plan_id, "otWeatherLabel", ObjectSubType="ostWeatherIcon",
        Parameters=[{"Name": "WeatherLocation", "Value": "nowhere"}])})["Result"]
    ext, data = picture(icon)
    assert ext == "png" and Image.open(io.BytesIO(data)).size == (32, 32)

    clock = call("StorePlanObject", {"PlanObject": plan_object(
        plan_id, "otDateTimeLabel", Parameters=[{"Name": "DateTimeFormat", "Value": "dddd"}])})["Result"]
    check_gif(picture(clock)[1])
    save("date-time-label", picture(clock)[1])

    button = call("StorePlanObject", {"PlanObject": plan_object(
        plan_id, "otButton", Text="Lights", Parameters=[{"Name": "Skin", "Value": "Blue"}])})["Result"]
    ext, normal = picture(button)
    ext_over, over = picture(button, "oitMouseOver")
    assert (ext, ext_over) == ("gif", "gif") and normal != over
    im = check_gif(normal).convert("RGB")
    w, h = im.size
    assert h == 24
    # The center part ends exactly where the right part begins; the corner is the transparent colour.
    assert im.getpixel((w - 10, 1)) == (0, 153, 0)
    assert im.getpixel((w - 9, 1)) == (0, 0, 204)
    assert im.getpixel((5, 1)) == (204, 0, 0)
    stored = call("GetPlanObject", {"PlanObjectID": button})["Result"]
    assert (stored["Width"], stored["Height"]) == (w, h)
    save("button", normal)
    reply = call("GetPlanButtonImages", {"Text": "Lights", "ButtonSkin": "Blue"})
    assert reply["Extension"] == "gif" and base64.b64decode(reply["NormalImage"]) == normal
    r = requests.post(SERVICE + "GetPlanButtonImages", json={"Text": "x", "ButtonSkin": "../Buttons/Blue"}, timeout=30)
    assert r.status_code == 500 and "Invalid button skin" in r.json()["Exception"]["Message"]

    everything = call("GetPlanWithObjects", {"PlanID": plan_id})["Result"]
    assert len(everything["PlanObjects"]) == 8
    assert {d["PlanObjectID"] for d in everything["PlanObjectImageData"]} >= {text, temperature, button, clock}

    too_big = plan_object(plan_id, "otTextLabel", Width=100000, Height=100000)
    r = requests.post(SERVICE + "StorePlanObject", json={"PlanObject": too_big}, timeout=30)
    assert r.status_code == 500 and "outside 1 to 4096" in r.json()["Exception"]["Message"]
    assert len(call("GetPlanObjects", {"PlanID": plan_id})["Result"]) == 8


@pytest.mark.parametrize("level", [0, 128, 255])
def test_light_level_picture_follows_the_blend(server, level):
    sensor = add_endpoint(7)
    set_value(sensor, "evtLightLevel", level)
    reply = call("GetEndpointImage", {"EndpointID": sensor, "ImageType": "eitOnUp"})
    assert reply["Extension"] == "gif"
    data = base64.b64decode(reply["Result"])
    im = check_gif(data).convert("RGB")
    assert im.size == (128, 128)
    weight = 255 - level
    expected = [round(dark * weight / 255) + round(amber * (255 - weight) / 255)
                for amber, dark in zip((255, 189, 5), (10, 10, 10))]
    # Above the percentage text, inside the plate; the palette is a 6-level cube, so within half a step.
    got = im.getpixel((64, 14))
    assert all(abs(g - e) <= 26 for g, e in zip(got, expected)), (got, expected)
    if level == 128:
        save("light-level", data)


def png_chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def png_bomb(side):
    """A black PNG of side x side pixels at one bit each: kilobytes on disk, side² x 4 bytes decoded."""
    z = zlib.compressobj(9)
    row = bytes(1 + (side + 7) // 8)
    idat = b"".join(z.compress(row) for _ in range(side)) + z.flush()
    return (b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", struct.pack(">IIBBBBB", side, side, 1, 0, 0, 0, 0))
            + png_chunk(b"IDAT", idat) + png_chunk(b"IEND", b""))


def bmp_header(width, height):
    """The headers of a 24-bit Windows bitmap, and one row of pixels."""
    return (b"BM" + struct.pack("<IHHI", 54 + 16, 0, 0, 54)
            + struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, 16, 2835, 2835, 0, 0) + bytes(16))


def gif_with_frame(width, height):
    """A GIF whose 16 x 16 screen holds one frame of the given size."""
    return (b"GIF89a" + struct.pack("<HHBBB", 16, 16, 0x80, 0, 0) + bytes(6)
            + b"," + struct.pack("<HHHHB", 0, 0, width, height, 0) + b"\x02\x02\x4c\x01\x00;")


def peak_memory_mb(pid):
    with open(f"/proc/{pid}/status") as f:
        return int(next(line for line in f if line.startswith("VmHWM:")).split()[1]) // 1024


def test_pictures_that_declare_a_huge_size_are_refused_before_decoding(server, images):
    bomb = png_bomb(20000)
    assert len(bomb) < 100_000
    with pytest.raises(Image.DecompressionBombError):  # Pillow's own check agrees
        Image.open(io.BytesIO(bomb))
    refused = "is outside 1 to 4096 pixels a side"

    # A skin bitmap whose height is -2^31: its magnitude does not fit the 32 bits it is stored in.
    make_skin(images / "Buttons", "Bomb")
    (images / "Buttons" / "Bomb.left.normal.bmp").write_bytes(bmp_header(6, -2 ** 31))
    r = requests.post(SERVICE + "GetPlanButtonImages", json={"Text": "x", "ButtonSkin": "Bomb"}, timeout=30)
    assert r.status_code == 500
    assert r.json()["Exception"]["Message"] == "The picture size 6 x 2147483648 is outside 1 to 4096 pixels a side"
    assert call("GetPlanButtonImages", {"Text": "x", "ButtonSkin": "Blue"})["Extension"] == "gif"

    # The thermostat label draws its mode picture from Images: as PNG, or as SVG, which may declare
    # a size, define entities (a leak and a way to expand) or embed a picture (hidden behind a
    # character reference).
    plan_id = call("StorePlan", {"Plan": {
        "PlanID": 0, "ScriptObjectID": "", "Description": "Bombs", "Width": 1024, "Height": 768, "ButtonSkin": "",
        "ScreenSaverTimeout": 0, "HorizontalAlign": "haCenter", "VerticalAlign": "vaTop", "Default": False,
        "UpdateSerialNumber": 0, "ObjectsUpdateSerialNumber": 0, "CamerasUpdateSerialNumber": 0}})["Result"]
    thermostat = add_endpoint(12)
    svg = '<svg xmlns="http://www.w3.org/2000/svg" width="{}" height="{}">{}</svg>'
    embedded = ('<image width="10" height="10" href="&#100;ata:image/png;base64,'
                + base64.b64encode(bomb).decode() + '"/>')
    cases = [
        ("ThOff.png", bomb, refused),
        ("ThOff.svg", svg.format(20000, 20000, ""), refused),
        ("ThOff.svg", '<?xml version="1.0"?>\n<!DOCTYPE svg [<!ENTITY c "black">]>\n'
                      + svg.format(10, 10, '<rect width="10" height="10" fill="&c;"/>'),
         "SVG pictures that define entities are not accepted"),
        ("ThOff.svg", svg.format(10, 10, embedded), refused),
    ]
    before = peak_memory_mb(server.proc.pid)
    for name, content, message in cases:
        path = images / name
        path.write_bytes(content if isinstance(content, bytes) else content.encode())
        r = requests.post(SERVICE + "StorePlanObject", json={"PlanObject": plan_object(
            plan_id, "otThermostatLabel", EndpointID=thermostat)}, timeout=30)
        assert r.status_code == 500 and message in r.json()["Exception"]["Message"], (name, r.text)
        path.unlink()
    assert peak_memory_mb(server.proc.pid) - before < 200
    assert call("GetPlanObjects", {"PlanID": plan_id})["Result"] == []
    label = call("StorePlanObject", {"PlanObject": plan_object(plan_id, "otThermostatLabel", EndpointID=thermostat)})
    assert picture(label["Result"])[0] == "png"

    # Pictures that clients store are checked the same way; others are stored as they are.
    stores = [
        ("SetPlanImage", {"PlanID": plan_id, "Extension": "png"}, bomb),
        ("SetPlanObjectImage", {"PlanObjectID": label["Result"], "ImageType": "oitOnUp", "Extension": "gif"},
         gif_with_frame(20000, 20)),
        ("SetEndpointImage", {"EndpointID": thermostat, "ImageType": "eitOnUp", "Extension": "bmp"},
         bmp_header(5000, 1)),
    ]
    small = io.BytesIO()
    Image.new("RGB", (4, 4)).save(small, "PNG")
    for operation, body, content in stores:
        r = requests.post(SERVICE + operation, json=dict(body, Content=base64.b64encode(content).decode()), timeout=30)
        assert r.status_code == 500 and refused in r.json()["Exception"]["Message"], (operation, r.text)
        call(operation, dict(body, Content=base64.b64encode(small.getvalue()).decode()))
    observation = {"LocationID": "LEMD", "DateTime": WHEN, "Metar": "", "WindDirectionDegrees": 0,
                   "WindSpeedKnots": 0, "TemperatureCelsius": 3, "HumidityPercentage": 0, "DewPointCelsius": 0,
                   "PressureMillibars": 0, "CloudConditions": "ccUnknown", "WeatherConditions": "wcNormal",
                   "WeatherImageType": "jpg", "WeatherImage": base64.b64encode(
                       b"\xff\xd8\xff\xc0\x00\x11\x08\x4e\x20\x4e\x20\x03\x01\x22\x00\x02\x11\x01\x03\x11\x01").decode()}
    r = requests.post(SERVICE + "StoreLastWeatherObservation", json={"LastObservation": observation}, timeout=30)
    assert r.status_code == 500 and refused in r.json()["Exception"]["Message"], r.text
    assert call("GetPlan", {"PlanID": plan_id})["Result"]["PlanID"] == plan_id


def folder_contents(folder):
    return {p.name: p.read_bytes() for p in sorted(folder.iterdir())}


def test_a_value_whose_labels_cannot_all_be_redrawn_leaves_every_label_file_as_it_was(start, images, tmp_path):
    """Two labels show one temperature; the second's stored height is beyond the limit, so redrawing it
    fails the call. The first label, redrawn before, must not show a value that was never stored."""
    env = {"NC_IMAGES_DIR": str(images) + "/"}
    server = start("NCDBServer", env=env)
    wait_port(8001)
    plan_id = call("StorePlan", {"Plan": {
        "PlanID": 0, "ScriptObjectID": "", "Description": "Hall", "Width": 1024, "Height": 768, "ButtonSkin": "",
        "ScreenSaverTimeout": 0, "HorizontalAlign": "haCenter", "VerticalAlign": "vaTop", "Default": True,
        "UpdateSerialNumber": 0, "ObjectsUpdateSerialNumber": 0, "CamerasUpdateSerialNumber": 0}})["Result"]
    sensor = add_endpoint(12)
    set_value(sensor, "evtMeasuredTemperatureC", "20")
    labels = [call("StorePlanObject", {"PlanObject": plan_object(plan_id, "otTemperatureSensorLabel",
                                                                 EndpointID=sensor)})["Result"] for _ in range(2)]
    code, _, err = server.stop()
    assert code == 0, err
    db = sqlite3.connect(tmp_path / "Data" / "NidoraCore.sqlite")
    db.execute("UPDATE PlanObjects SET Height = 5000 WHERE PlanObjectID = ?", (labels[1],))
    db.commit()
    db.close()
    before = folder_contents(images / "Labels")

    server = start("NCDBServer", env=env)
    wait_port(8001)
    r = requests.post(SERVICE + "SetEndpointValueStr", json={
        "EndpointID": sensor, "ValueType": "evtMeasuredTemperatureC", "Value": "25"}, timeout=30)
    assert r.status_code == 500 and "is outside 1 to 4096 pixels a side" in r.json()["Exception"]["Message"]
    assert folder_contents(images / "Labels") == before
    reply = call("GetEndpointValueStr", {"EndpointID": sensor, "ValueType": "evtMeasuredTemperatureC"})
    assert reply["Result"] == "20"
    code, _, err = server.stop()
    assert code == 0, err


def test_locations_and_weather_through_the_data_service(server):
    countries = call("GetLocationCountries")["Result"]
    assert countries[:3] == ["Andorra", "United Arab Emirates", "Afghanistan"]
    assert countries[-2:] == ["Zambia", "Zimbabwe"]
    regions = call("GetLocationRegions", {"LocationCountry": "SPAIN"})["Result"]
    assert "Madrid" in regions
    cities = call("GetLocationCities", {"LocationCountry": "Spain", "LocationRegion": "madrid"})["Result"]
    names = [c["City"] for c in cities]
    assert "Madrid" in names and names == sorted(names, key=lambda n: (n.casefold(), n))
    assert cities[0]["Country"] == "Spain" and cities[0]["Region"] == "madrid"
    assert call("GetLocationCities", {"LocationCountry": "Atlantis", "LocationRegion": "Madrid"})["Result"] == []

    stations = [{"LocationID": "LEMD", "Country": "Spain", "Description": "Madrid", "Latitude": 40.47,
                 "Longitude": -3.56, "Altitude": 609},
                {"LocationID": "LEBL", "Country": "Spain", "Description": "Barcelona", "Latitude": 41.3,
                 "Longitude": 2.08, "Altitude": 4}]
    call("AddToWeatherLocationList", {"WeatherLocations": stations})
    assert call("GetWeatherLocationCountries")["Result"] == ["Spain"]
    assert call("GetWeatherLocation", {"LocationID": "LEBL"})["Result"] == stations[1]
    assert len(call("GetWeatherLocations", {"Country": "Spain"})["Result"]) == 2
    r = requests.post(SERVICE + "GetWeatherLocation", json={"LocationID": "XXXX"}, timeout=30)
    assert r.json()["Exception"]["Message"] == "Cannot find a weather location with the given ID."
    call("ClearWeatherLocationList")
    assert call("GetWeatherLocationCountries")["Result"] == []

    reply = call("GetLastWeatherObservation", {"WeatherLocationID": "LEMD"})
    assert reply["Result"] is False and reply["LastObservation"]["LocationID"] == ""
    observation = {"LocationID": "LEMD", "DateTime": WHEN,
                   "Metar": "", "WindDirectionDegrees": 0, "WindSpeedKnots": 0, "TemperatureCelsius": 3,
                   "HumidityPercentage": 0, "DewPointCelsius": 0, "PressureMillibars": 0,
                   "CloudConditions": "ccUnknown", "WeatherConditions": "wcNormal", "WeatherImageType": "png",
                   "WeatherImage": base64.b64encode(b"\x89PNG").decode()}
    assert call("StoreLastWeatherObservation", {"LastObservation": observation})["Result"] is True
    assert call("StoreLastWeatherObservation", {"LastObservation": observation})["Result"] is False
    reply = call("GetLastWeatherObservation", {"WeatherLocationID": "LEMD"})
    assert reply["Result"] is True and reply["LastObservation"]["WeatherImageType"] == "png"
    assert reply["LastObservation"]["TemperatureCelsius"] == 3
