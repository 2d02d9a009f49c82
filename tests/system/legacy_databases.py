"""Databases of one small home in the forms that installed systems may still have, written with
Python's sqlite3, for the tests of the start-up upgrade.

- "oldest": the endpoints' group names in a column of Endpoints (EndpointGroups a view over it), alarm
  partitions in a table of their own, plain passwords, the old metering table with its Consumption
  column, no access-control or battery tables, and none of the later columns of Devices and Macros.
- "middle": named groups in tables of their own, the partitions already endpoints, passwords partly
  hashed, some later columns missing.
- "current": the rows of the same home added to databases the server itself created.

Run as a program: legacy_databases.py FORM DATA_DIR (for "current" the data folder holds the
server's own new databases already).
"""
import base64
import hashlib
import os
import sqlite3
import sys

FORMS = ("oldest", "middle", "current")


def password_hash(password):
    """The stored form of a password: Base64 of the SHA-1 of its UTF-16LE bytes."""
    return base64.b64encode(hashlib.sha1(password.encode("utf-16-le")).digest()).decode()


# Passwords as the oldest form stores them, and the one each user logs in with.
PLAIN_PASSWORDS = {"admin": "secret", "bob": "QUJDREVGR0hJSktMTU5PUFFS", "Anonymous": "",
                   "eve": "abcdefghijklmnopqrstuvwxyA==", "frank": "abcdefghijklmnopqrstuvwxyz1="}
CAROL_PASSWORD = "carol pw"

# Tables that no version changed.
UNCHANGED = """
CREATE TABLE SystemUsers (UserID TEXT NOT NULL COLLATE NOCASE PRIMARY KEY, FullName TEXT, Password TEXT,
  DefaultPlanID INTEGER);
CREATE TABLE SystemGroups (GroupID TEXT NOT NULL COLLATE NOCASE PRIMARY KEY, Description TEXT);
CREATE TABLE UserGroups (UserID TEXT NOT NULL COLLATE NOCASE, GroupID TEXT NOT NULL COLLATE NOCASE);
CREATE TABLE UserPermissions (PermissionID TEXT NOT NULL, UserID TEXT NOT NULL COLLATE NOCASE, Allowed BOOL NOT NULL);
CREATE TABLE GroupPermissions (PermissionID TEXT NOT NULL, GroupID TEXT NOT NULL COLLATE NOCASE,
  Allowed BOOL NOT NULL);
CREATE TABLE EndpointValues (EndpointID INTEGER NOT NULL, ValueID INTEGER NOT NULL, Value TEXT,
  PRIMARY KEY (EndpointID, ValueID));
CREATE TABLE Scenes (SceneID INTEGER PRIMARY KEY NOT NULL, ObjectID TEXT, SceneName TEXT, Enabled BOOL,
  SceneAddress TEXT);
CREATE TABLE SceneEndpoints (SceneID INTEGER NOT NULL, EndpointID INTEGER NOT NULL, "On" BOOL, DimValue INTEGER,
  Hue INTEGER, Saturation INTEGER, HueDelay INTEGER);
CREATE TABLE MacroSteps (MacroID INTEGER NOT NULL, Step INTEGER NOT NULL, ExtensionName TEXT, StepType INTEGER,
  ParamInt1 INTEGER, ParamInt2 INTEGER, ParamInt3 INTEGER, ParamInt4 INTEGER, ParamStr1 TEXT, ParamStr2 TEXT,
  ParamStr3 TEXT, ParamStr4 TEXT, PRIMARY KEY (MacroID, Step));
CREATE TABLE MacroTriggers (MacroTriggerID INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, MacroID INTEGER NOT NULL,
  TriggerType INTEGER NOT NULL, TriggerEndpointID INTEGER, TriggerParam1 DOUBLE, Frequency INTEGER,
  MonthDayNumber INTEGER, MonthWeek INTEGER, MonthWeekDay INTEGER, TimeType INTEGER, Time DATETIME,
  OffsetMinutes INTEGER, StartDate DATETIME, EndDate DATETIME, RepeatMinutes INTEGER, RepeatForMinutes INTEGER,
  RepeatUntilTime DATETIME, RepetitionsLeft INTEGER, OnMon BOOL, OnTue BOOL, OnWed BOOL, OnThu BOOL, OnFri BOOL,
  OnSat BOOL, OnSun BOOL, OnJan BOOL, OnFeb BOOL, OnMar BOOL, OnApr BOOL, OnMay BOOL, OnJun BOOL, OnJul BOOL,
  OnAug BOOL, OnSep BOOL, OnOct BOOL, OnNov BOOL, OnDec BOOL, ConditionMet BOOL, NextExecution DATETIME);
CREATE TABLE DeviceParameters (DeviceID INTEGER NOT NULL, ParameterName TEXT, Value TEXT);
CREATE TABLE EndpointParameters (EndpointID INTEGER NOT NULL, ParameterName TEXT, Value TEXT);
CREATE TABLE EndpointIRCodes (EndpointID INTEGER NOT NULL, Position INTEGER NOT NULL, ObjectID TEXT,
  Description TEXT, PRIMARY KEY (EndpointID, Position));
CREATE TABLE Alarms (AlarmID INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, DateTime DATETIME, LocalDateTime DATETIME,
  Type INTEGER, SubType INTEGER, Severity INTEGER, DeviceID INTEGER NULL, EndpointID INTEGER NULL, Details TEXT);
CREATE TABLE AlarmTypes (Type INTEGER NOT NULL, SubType INTEGER NOT NULL, Description TEXT, MacroID INTEGER,
  MailTo TEXT, MailCC TEXT, MailBcc TEXT, PRIMARY KEY (Type, SubType));
CREATE TABLE Plans (PlanID INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, ObjectID TEXT, PlanName TEXT, Width INTEGER,
  Height INTEGER, ButtonSkin TEXT, ScreenSaverTimeout INTEGER, HorizontalAlign TEXT, VerticalAlign TEXT,
  "Default" BOOL, ImageType TEXT NULL, Image BLOB NULL, UpdateSerialNumber INTEGER,
  EndpointsUpdateSerialNumber INTEGER, LabelsUpdateSerialNumber INTEGER);
CREATE TABLE PlanObjects (PlanObjectID INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, PlanID INTEGER NOT NULL,
  ObjectID TEXT, PlanObjectType INTEGER, PlanObjectSubType INTEGER, Text TEXT, SourceEndpointID INTEGER NULL,
  ShowUnits BOOL, AutoSize BOOL, X INTEGER, Y INTEGER, Width INTEGER, Height INTEGER, FontName TEXT,
  FontSize INTEGER, FontStyle TEXT, FontColor INTEGER, ClickAction INTEGER, ClickTarget TEXT,
  DblClickAction INTEGER, DblClickTarget TEXT, OffDownImageFormat TEXT NULL, OnUpImageFormat TEXT NULL,
  MouseOverImageFormat TEXT NULL, MouseOutImageFormat TEXT NULL, UpdateSerialNumber INTEGER);
CREATE TABLE PlanObjectParameters (PlanObjectID INTEGER NOT NULL, ParameterName TEXT, Value TEXT);
CREATE TABLE WeatherLocations (LocationID TEXT NOT NULL PRIMARY KEY, Country TEXT, LocationName TEXT,
  Latitude DOUBLE, Longitude DOUBLE, Altitude DOUBLE);
CREATE TABLE WeatherObservations (LocationID TEXT NOT NULL PRIMARY KEY, DateTime DATETIME, METAR TEXT,
  WindDirectionDegrees DOUBLE, WindSpeedKnots DOUBLE, TemperatureCelsius DOUBLE, HumidityPercentage DOUBLE,
  DewPointCelsius DOUBLE, PressureMilliBars DOUBLE, CloudConditions INTEGER, WeatherConditions INTEGER,
  WeatherImageType TEXT, WeatherImage BLOB);
CREATE VIEW ActiveWeatherLocations AS
SELECT DISTINCT PlanObjectParameters.Value AS LocationID
FROM PlanObjectParameters JOIN PlanObjects ON PlanObjects.PlanObjectID = PlanObjectParameters.PlanObjectID
WHERE PlanObjects.PlanObjectType = 2 AND UPPER(PlanObjectParameters.ParameterName) = 'WEATHERLOCATION'
  AND IFNULL(PlanObjectParameters.Value, '') <> '';
"""

MACROS = """CREATE TABLE Macros (MacroID INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, ObjectID TEXT,
  Description TEXT, TriggersEnabled BOOL, Running BOOL, LastExecution DATETIME, LastExecutionResult INTEGER,
  LastExecutionMessage TEXT{extra});"""
DEVICES = """CREATE TABLE Devices (DeviceID INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, ObjectID TEXT,
  DeviceModel TEXT, Description TEXT, DeviceType INTEGER, Address TEXT{extra});"""
ENDPOINTS = """CREATE TABLE Endpoints (EndpointID INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL UNIQUE,
  EndpointName TEXT NOT NULL, Address TEXT NOT NULL, EndpointType INTEGER NOT NULL, Functional BOOL NOT NULL,
  ObjectID TEXT, OnImageType TEXT NOT NULL, OffImageType TEXT NOT NULL, DeviceID INTEGER NOT NULL,
  Capabilities INTEGER NOT NULL{extra});"""
ACCESS_CONTROL = """
CREATE TABLE AccessControlUsers (UserID INTEGER PRIMARY KEY NOT NULL UNIQUE, UserName TEXT NULL, SystemUser TEXT NULL,
  PINCode TEXT NOT NULL, Enabled BOOL NOT NULL);
CREATE TABLE AccessControlSlots (SlotID INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL UNIQUE, EndpointID INTEGER NOT NULL,
  UserID INTEGER NOT NULL, UserSlotID INTEGER NOT NULL, WeekDays INTEGER NOT NULL, StartTime DATETIME NOT NULL,
  Duration INTEGER NOT NULL, Enabled BOOL NOT NULL);
CREATE TABLE AccessControlQueue (QueueID INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL UNIQUE,
  EndpointID INTEGER NOT NULL, UserID INTEGER NULL, UserSlotID INTEGER NULL, Status INTEGER NOT NULL);
CREATE TABLE AccessControlTransactions (AccessControlID INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL UNIQUE,
  EndpointID INTEGER NOT NULL, AccessType INTEGER NOT NULL, AccessSubtype INTEGER NOT NULL, UserID INTEGER NULL,
  UserName TEXT NULL, LocalDateTime DATETIME NOT NULL, UTCDateTime DATETIME NOT NULL);
CREATE TABLE DeviceBattery (DeviceID INTEGER PRIMARY KEY NOT NULL UNIQUE, DateTimeChecked DATETIME NOT NULL,
  BatteryLevel INTEGER NOT NULL, BatteryStatus INTEGER NOT NULL);
"""
NAMED_GROUPS = """
CREATE TABLE Groups (GroupName TEXT NOT NULL PRIMARY KEY);
CREATE TABLE EndpointGroups (EndpointID INTEGER NOT NULL, GroupName TEXT NOT NULL, PRIMARY KEY (EndpointID, GroupName));
CREATE TABLE SceneGroups (SceneID INTEGER NOT NULL, GroupName TEXT NOT NULL, PRIMARY KEY (SceneID, GroupName));
CREATE TABLE MacroGroups (MacroID INTEGER NOT NULL, GroupName TEXT NOT NULL, PRIMARY KEY (MacroID, GroupName));
"""
METERING_BASE = """MeteringSampleID INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, EndpointID INTEGER NOT NULL,
  OriginalSampleID INTEGER NOT NULL, LocalDateTime DATETIME NOT NULL, UTCDateTime DATETIME NOT NULL,
  DurationSeconds INTEGER NULL, ActiveSummation DOUBLE NOT NULL, ReactiveSummation DOUBLE NULL,
  ApparentSummation DOUBLE NULL, AverageVoltage DOUBLE NULL, AverageCurrent DOUBLE NULL, PowerFactor DOUBLE NULL"""

MAIN_SCHEMA = {
    "oldest": UNCHANGED + MACROS.format(extra="") + DEVICES.format(extra="")
    + ENDPOINTS.format(extra=", GroupName TEXT NULL") + """
CREATE VIEW EndpointGroups AS SELECT EndpointID, GroupName FROM Endpoints WHERE IFNULL(GroupName, '') <> '';
CREATE TABLE AlarmPartitions (EndpointID INTEGER NOT NULL, PartitionNumber INTEGER NOT NULL, Description TEXT,
  ScriptObjectID TEXT, Status INTEGER);
CREATE TABLE Locations (LocationID INTEGER PRIMARY KEY, LocationName TEXT);
""",
    "middle": UNCHANGED + ACCESS_CONTROL + NAMED_GROUPS
    + MACROS.format(extra=", AllowInteractiveRun BOOL NULL, AllowInteractiveScheduling BOOL NULL")
    + DEVICES.format(extra=", Comments TEXT NULL, Managed INTEGER NULL") + ENDPOINTS.format(extra=""),
}
METERING_SCHEMA = {
    "oldest": """CREATE TABLE RawMeteringSamples (MeteringSampleID INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL,
  EndpointID INTEGER NOT NULL, LocalDateTime DATETIME NOT NULL, Consumption DOUBLE NOT NULL);""",
    "middle": f"CREATE TABLE RawMeteringSamples ({METERING_BASE}, UTCDateTimeSent DATETIME NULL);",
}

ENDPOINT = {"Functional": 1, "OnImageType": "gif", "OffImageType": "gif"}

# The home: (table, rows); a row's keys that its table lacks in a form are left out.
HOME = [
    ("SystemGroups", [{"GroupID": "Admins", "Description": "Administrators"},
                      {"GroupID": "AllUsers", "Description": "All users"}]),
    ("UserGroups", [{"UserID": "admin", "GroupID": "Admins"}, {"UserID": "admin", "GroupID": "AllUsers"}]),
    ("Devices", [
        {"DeviceID": 1, "ObjectID": "hall", "DeviceModel": "NCX-2642", "Description": "Hall switch", "DeviceType": 4,
         "Address": "0013A20040A1B201", "Comments": "", "Managed": 0, "IsOnline": 1},
        {"DeviceID": 2, "ObjectID": "meter", "DeviceModel": "ncx-2641", "Description": "Meter", "DeviceType": 4,
         "Address": "0013A20040A1B202", "Comments": "", "Managed": 0, "IsOnline": 1},
        {"DeviceID": 3, "ObjectID": "cam", "DeviceModel": "CAM-100", "Description": "Camera", "DeviceType": 5,
         "Address": "192.168.1.50", "Comments": "", "Managed": 0, "IsOnline": 1},
        {"DeviceID": 4, "ObjectID": "panel", "DeviceModel": "NCX-PANEL", "Description": "Alarm panel",
         "DeviceType": 7, "Address": "0A1B2C3D4E5F", "Comments": "", "Managed": 0, "IsOnline": 1},
        {"DeviceID": 5, "ObjectID": "lock", "DeviceModel": "NCX-1000", "Description": "Lock", "DeviceType": 4,
         "Address": "0013A20040A1B205", "Comments": "", "Managed": 0, "IsOnline": 1}]),
    ("Endpoints", [
        {**ENDPOINT, "EndpointID": 1, "EndpointName": "Hall light", "Address": "1", "EndpointType": 2, "Capabilities": 3,
         "DeviceID": 1, "ObjectID": "hall_light", "GroupName": "Downstairs"},
        {**ENDPOINT, "EndpointID": 2, "EndpointName": "Meter", "Address": "1", "EndpointType": 17, "Capabilities": 0,
         "DeviceID": 2, "ObjectID": "meter1", "GroupName": "Downstairs"},
        {**ENDPOINT, "EndpointID": 3, "EndpointName": "Garden camera", "Address": "1", "EndpointType": 13, "Capabilities": 0,
         "DeviceID": 3, "ObjectID": "garden", "GroupName": "Outside"},
        {**ENDPOINT, "EndpointID": 4, "EndpointName": "Panel", "Address": "1", "EndpointType": 18, "Capabilities": 0,
         "DeviceID": 4, "ObjectID": "panel1", "GroupName": ""},
        {**ENDPOINT, "EndpointID": 5, "EndpointName": "IR blaster", "Address": "2", "EndpointType": 5, "Capabilities": 256,
         "DeviceID": 1, "ObjectID": "ir", "GroupName": None},
        {**ENDPOINT, "EndpointID": 6, "EndpointName": "Front door", "Address": "1", "EndpointType": 19, "Capabilities": 0,
         "DeviceID": 5, "ObjectID": "door", "GroupName": None}]),
    ("EndpointValues", [{"EndpointID": 1, "ValueID": 1, "Value": "1"}, {"EndpointID": 1, "ValueID": 14, "Value": "7"}]),
    ("EndpointParameters", [{"EndpointID": 1, "ParameterName": "EP_MODES_WITH_FAN_CONTROL", "Value": "3"},
                            {"EndpointID": 1, "ParameterName": "ep_modes_with_setpoint_control", "Value": "1"},
                            {"EndpointID": 1, "ParameterName": "Colour", "Value": "warm"}]),
    ("Scenes", [{"SceneID": 1, "ObjectID": "evening", "SceneName": "Evening", "Enabled": 1, "SceneAddress": "1"}]),
    ("SceneEndpoints", [{"SceneID": 1, "EndpointID": 1, "On": 1, "DimValue": 40, "Hue": 0, "Saturation": 0,
                         "HueDelay": 0}]),
    ("Macros", [{"MacroID": 1, "ObjectID": "wake", "Description": "Wake up", "TriggersEnabled": 1, "Running": 0,
                 "AllowInteractiveRun": 0, "AllowInteractiveScheduling": 0},
                {"MacroID": 2, "ObjectID": "off", "Description": "Lights off", "TriggersEnabled": 1, "Running": 0,
                 "AllowInteractiveRun": 1, "AllowInteractiveScheduling": 0},
                {"MacroID": 3, "ObjectID": "away", "Description": "Away", "TriggersEnabled": 1, "Running": 0,
                 "AllowInteractiveRun": 1, "AllowInteractiveScheduling": 1}]),
    ("MacroSteps", [{"MacroID": 1, "Step": 1, "ExtensionName": "Corvalis", "StepType": 40},
                    {"MacroID": 2, "Step": 1, "ExtensionName": "Corvalis", "StepType": 51},
                    {"MacroID": 3, "Step": 1, "ExtensionName": "Corvalis", "StepType": 3}]),
    ("MacroTriggers", [{"MacroTriggerID": 1, "MacroID": 1, "TriggerType": 4, "TriggerEndpointID": 1}]),
    ("Plans", [{"PlanID": 1, "ObjectID": "", "PlanName": "Ground floor", "Width": 800, "Height": 600,
                "ButtonSkin": "", "ScreenSaverTimeout": 0, "HorizontalAlign": "0", "VerticalAlign": "0",
                "Default": 0, "UpdateSerialNumber": 0, "EndpointsUpdateSerialNumber": 0,
                "LabelsUpdateSerialNumber": 0}]),
    ("PlanObjects", [{"PlanObjectID": 1, "PlanID": 1, "ObjectID": "", "PlanObjectType": 1, "Text": "Camera",
                      "SourceEndpointID": 3},
                     {"PlanObjectID": 2, "PlanID": 1, "ObjectID": "", "PlanObjectType": 1, "Text": "Gone",
                      "SourceEndpointID": 99}]),
    ("PlanObjectParameters", [{"PlanObjectID": 1, "ParameterName": "EnablePanTilt", "Value": "1"},
                              {"PlanObjectID": 1, "ParameterName": "invertpantilthorizontal", "Value": "1"},
                              {"PlanObjectID": 1, "ParameterName": "InvertPanTiltVertical", "Value": "0"},
                              {"PlanObjectID": 2, "ParameterName": "Colour", "Value": "red"}]),
    ("Alarms", [{"AlarmID": i, "DateTime": "2019-01-31 08:05:00", "LocalDateTime": "2019-01-31 09:05:00",
                 "Type": 1, "SubType": 0, "Severity": 1, "Details": f"alarm {i}"} for i in (1, 2, 3)]),
    ("AlarmTypes", [{"Type": 1, "SubType": 0, "Description": "Intrusion", "MacroID": 0,
                     "MailTo": "Alerts@Maker.example", "MailCC": "", "MailBcc": ""},
                    {"Type": 2, "SubType": 0, "Description": "Fire", "MacroID": 0, "MailTo": "me@home.example",
                     "MailCC": "", "MailBcc": ""}]),
]

OLDEST_ONLY = [
    ("AlarmPartitions", [
        {"EndpointID": 4, "PartitionNumber": 1, "Description": "Ground floor", "ScriptObjectID": "zone1", "Status": 0},
        {"EndpointID": 4, "PartitionNumber": 2, "Description": "Garage", "ScriptObjectID": "zone2", "Status": 0},
        {"EndpointID": 77, "PartitionNumber": 1, "Description": "Gone", "ScriptObjectID": "gone", "Status": 0}]),
    ("Locations", [{"LocationID": 1, "LocationName": "Home"}]),
]

# Where the partitions are endpoints already, the access-control tables exist and groups have names.
LATER = [
    ("EndpointValues", [{"EndpointID": 4, "ValueID": 48, "Value": "1"}]),
    ("AccessControlUsers", [{"UserID": 1, "UserName": "Anna", "SystemUser": "", "PINCode": "1234", "Enabled": 1}]),
    ("AccessControlSlots", [
        {"SlotID": 1, "EndpointID": 6, "UserID": 1, "UserSlotID": 1, "WeekDays": 127,
         "StartTime": "2019-01-31 08:00:00", "Duration": 60, "Enabled": 1},
        {"SlotID": 2, "EndpointID": 1, "UserID": 1, "UserSlotID": 2, "WeekDays": 127,
         "StartTime": "2019-01-31 08:00:00", "Duration": 60, "Enabled": 1}]),
]
MIDDLE_ONLY = [
    # Not in alphabetical order: the numbers follow the table.
    ("Groups", [{"GroupName": "Outside"}, {"GroupName": "Downstairs"}]),
    ("EndpointGroups", [{"EndpointID": 1, "GroupName": "Downstairs"}, {"EndpointID": 2, "GroupName": "Downstairs"},
                        {"EndpointID": 3, "GroupName": "Outside"}]),
    ("SceneGroups", [{"SceneID": 1, "GroupName": "Outside"}]),
    ("MacroGroups", [{"MacroID": 2, "GroupName": "Downstairs"}]),
]
CURRENT_ONLY = [
    ("Groups", [{"GroupID": 1, "GroupName": "Downstairs"}, {"GroupID": 2, "GroupName": "Outside"}]),
    ("GroupItems", [{"GroupID": 2, "ItemType": 0, "ItemID": 3, "Order": 1},
                    {"GroupID": 1, "ItemType": 0, "ItemID": 1, "Order": 2},
                    {"GroupID": 1, "ItemType": 0, "ItemID": 2, "Order": 3}]),
]


def passwords(form):
    rows = []
    for user, password in PLAIN_PASSWORDS.items():
        if form == "current" or (form == "middle" and user == "admin"):
            password = password_hash(password) if password else ""
        rows.append({"UserID": user, "FullName": user.title(), "Password": password, "DefaultPlanID": 0})
    rows.append({"UserID": "carol", "FullName": "Carol", "Password": password_hash(CAROL_PASSWORD), "DefaultPlanID": 0})
    return [("SystemUsers", rows)]


def insert(db, table, rows):
    columns = {r[1] for r in db.execute(f'PRAGMA table_info("{table}")')}
    for row in rows:
        keys = [k for k in row if k in columns]
        db.execute(f'INSERT INTO "{table}" ({", ".join(f"[{k}]" for k in keys)}) '
                   f'VALUES ({", ".join("?" * len(keys))})', [row[k] for k in keys])


def current_home():
    """The home as the upgrade leaves it, in the current form's own columns."""
    rows = []
    for table, entries in HOME:
        if table == "Endpoints":
            entries = [dict(e, EndpointType=1 if e["EndpointID"] == 1 else 8 if e["EndpointID"] == 5
                            else e["EndpointType"],
                            Capabilities=0x1f800000 if e["EndpointID"] == 2 else 0x80000 if e["EndpointID"] == 3
                            else e["Capabilities"]) for e in entries]
        elif table == "EndpointValues":
            entries = [e for e in entries if e["ValueID"] != 14]
        elif table == "EndpointParameters":
            entries = [e for e in entries if not e["ParameterName"].upper().startswith("EP_MODES")]
        elif table == "MacroSteps":
            entries = [dict(e, ExtensionName="Notifications", StepType=1) if e["StepType"] == 40 else
                       dict(e, ExtensionName="Intrusion", StepType=2) if e["StepType"] == 51 else e for e in entries]
        elif table == "Macros":
            entries = [dict(e, RunForever=0, SkipOnErrors=1) for e in entries]
        elif table == "Plans":
            entries = [dict(e, Default=1) for e in entries]
        elif table == "PlanObjects":
            entries = entries[:1]
        elif table == "PlanObjectParameters":
            entries = [e for e in entries if e["ParameterName"] == "EnablePanTilt"]
        elif table == "AlarmTypes":
            entries = [dict(e, MailTo="") if e["Type"] == 1 else e for e in entries]
        rows.append((table, entries))
    rows.append(("EndpointParameters", [{"EndpointID": 3, "ParameterName": "MotionInvertH", "Value": "1"}]))
    return rows


def build(form, data_dir):
    """Writes the home in that form into data_dir (both databases and Setup.ini)."""
    assert form in FORMS, form
    data_dir = str(data_dir)
    os.makedirs(data_dir, exist_ok=True)
    main = os.path.join(data_dir, "NidoraCore.sqlite")
    metering = os.path.join(data_dir, "NCMetering.sqlite")
    if form != "current":
        for path in (main, metering):
            assert not os.path.exists(path), path
    with sqlite3.connect(main) as db:
        if form == "current":
            # In place of the built-in users and groups of a new database.
            for table in ("SystemUsers", "SystemGroups", "UserGroups"):
                db.execute(f"DELETE FROM {table}")
            tables = current_home() + passwords(form) + LATER + CURRENT_ONLY
            tables = [(t, [r for r in rows if not (t == "AccessControlSlots" and r["EndpointID"] != 6)])
                      for t, rows in tables]
        else:
            db.executescript(MAIN_SCHEMA[form])
            tables = HOME + passwords(form) + (OLDEST_ONLY if form == "oldest" else LATER + MIDDLE_ONLY)
        for table, rows in tables:
            insert(db, table, rows)
    db.close()
    with sqlite3.connect(metering) as m:
        if form != "current":
            m.executescript(METERING_SCHEMA[form])
        if form == "oldest":
            m.execute("INSERT INTO RawMeteringSamples (EndpointID, LocalDateTime, Consumption) "
                      "VALUES (2, '2019-01-31 08:00:00', 1.5)")
        else:
            m.execute("INSERT INTO RawMeteringSamples (EndpointID, OriginalSampleID, LocalDateTime, UTCDateTime, "
                      "ActiveSummation) VALUES (2, 1, '2019-01-31 08:00:00', '2019-01-31 07:00:00', 1.5)")
    m.close()
    for path in (main, metering):
        os.chmod(path, 0o600)
    settings = "[Alarms]\n"
    if form == "current":
        settings += "NotificationSubject=Pin Wheel alarm\n[AutoPlan]\nID=1\n"
    else:
        settings += "NotificationSubject=NCX-1475 - Alarm\nFormerDefaultMailTo=alerts@maker.example\n"
        for name in ("DeviceStatus.dat", "Ext_TTH.ini", "TTH.1", "TTH.cfg"):
            with open(os.path.join(data_dir, name), "w") as f:
                f.write("left over\n")
    with open(os.path.join(data_dir, "Setup.ini"), "w") as f:
        f.write(settings)
    os.chmod(os.path.join(data_dir, "Setup.ini"), 0o600)


if __name__ == "__main__":
    if len(sys.argv) != 3 or sys.argv[1] not in FORMS:
        sys.exit(f"usage: {sys.argv[0]} {{{'|'.join(FORMS)}}} DATA_DIR")
    build(sys.argv[1], sys.argv[2])
