// The data-item catalogue rows, in data-id order. Only the English slot of
// each text is filled; the other language slots read as English until their
// translations are added.
#include "dataitems/data_item_catalogue.h"

namespace {

// Each constant holds one text, and the table below points at it. The constants are numbered by
// first use, reading the rows in order and each row as name, short name, description, so kText0 to
// kText2 serve row 0. A text needed again reuses its constant, so an edit here changes every row
// that points at it. The outer braces open the struct and the inner ones its language slots.
constexpr tLanguageText kText0{{"Altitude"}};
constexpr tLanguageText kText1{{"ALT"}};
constexpr tLanguageText kText2{{"The current elevation above mean sea level."}};
// Rows 1 and 86 both point at these three ground speed texts and carry the same numbers, so any
// new wording has to fit both ids.
constexpr tLanguageText kText3{{"Ground Speed"}};
constexpr tLanguageText kText4{{"GS"}};
constexpr tLanguageText kText5{{"Actual speed over ground measured from GPS position and time readings."}};
// Serves as name and as short name in rows 2, 3 and 4. Those three rows are equal in every column,
// so only the id tells them apart.
constexpr tLanguageText kText6{{"Position"}};
constexpr tLanguageText kText7{{"The current position for a GPS fix."}};
constexpr tLanguageText kText8{{"Position Error"}};
constexpr tLanguageText kText9{{"EPE"}};
constexpr tLanguageText kText10{{"The maximum error radius for a position fix.  Measured as distance from current position."}};
constexpr tLanguageText kText11{{"Track"}};
constexpr tLanguageText kText12{{"TRK"}};
constexpr tLanguageText kText13{{"The direction of travel over ground."}};
// Row 7. ComputeDataItemValue gives the bearing as valid only with a fix and active navigation,
// since it runs from the present position to the destination.
constexpr tLanguageText kText14{{"Bearing"}};
constexpr tLanguageText kText15{{"BRG"}};
constexpr tLanguageText kText16{{"The direction to current destination."}};
constexpr tLanguageText kText17{{"CDI Graphic"}};
constexpr tLanguageText kText18{{"CDI"}};
constexpr tLanguageText kText19{{"A graphical representation of off-course magnitude."}};
// Row 9. The value comes from the vmg of the navigation record, which FeedNavigation also divides
// by to get the travel time for the whole route.
constexpr tLanguageText kText20{{"Closing Speed"}};
constexpr tLanguageText kText21{{"CS"}};
constexpr tLanguageText kText22{{"The speed at which you are traveling toward your destination."}};
// Row 10. Unlike the bearing, the course needs only active navigation to be valid, because the
// line to follow exists without a fix.
constexpr tLanguageText kText23{{"Course"}};
constexpr tLanguageText kText24{{"CRS"}};
constexpr tLanguageText kText25{{"The direction you should travel to your destination when you are on the original course line."}};
// Row 11. ComputeDataItemValue passes the cross-track value on with its sign, so a reader of this
// item has to allow for negative values.
constexpr tLanguageText kText26{{"Off Course"}};
constexpr tLanguageText kText27{{"XTK"}};
constexpr tLanguageText kText28{{"The distance from the course line."}};
constexpr tLanguageText kText29{{"Destination"}};
constexpr tLanguageText kText30{{"Dest"}};
constexpr tLanguageText kText31{{"The current destination."}};
// Row 13. The distance and the steer arrow of row 14 get the same number from
// ComputeDataItemValue.
constexpr tLanguageText kText32{{"Distance"}};
constexpr tLanguageText kText33{{"DST"}};
constexpr tLanguageText kText34{{"Distance to current destination."}};
// Row 14. Only the texts and the table numbers set this item apart from the distance, as both
// share one case when the value is computed.
constexpr tLanguageText kText35{{"Steer Arrow"}};
constexpr tLanguageText kText36{{"Steer"}};
constexpr tLanguageText kText37{{"A graphical arrow showing the direction and distance to the destination."}};
// Row 15. The arrival is the local clock plus the travel seconds: 10:00:00 with 900 seconds to go
// gives 10:15:00. It needs the clock as well as a fix and active navigation.
constexpr tLanguageText kText38{{"Arrival Time"}};
constexpr tLanguageText kText39{{"ETA"}};
constexpr tLanguageText kText40{{"The estimated time of arival to the next waypoint."}};
// Row 16. This is a duration in whole seconds, so it stays valid without a clock, unlike the
// arrival times around it.
constexpr tLanguageText kText41{{"Travel Time"}};
constexpr tLanguageText kText42{{"ETE"}};
constexpr tLanguageText kText43{{"Estimated time to travel before arrival at next waypoint."}};
// Row 17. Same travel seconds as row 15, added to the UTC clock instead of the local one.
constexpr tLanguageText kText44{{"UTC Arrival"}};
constexpr tLanguageText kText45{{"U-ETA"}};
constexpr tLanguageText kText46{{"The estimated UTC time of arival to the next waypoint."}};
// Row 18. The route time behind it is the total distance divided by the closing speed: 30 nm at 6
// knots gives 18000 seconds. When the closing speed is zero or less, the time to the next waypoint
// is used instead, and this row then shows the same time as row 15.
constexpr tLanguageText kText47{{"Total Arrival"}};
constexpr tLanguageText kText48{{"T-ETA"}};
constexpr tLanguageText kText49{{"The estimated time of arrival to the end of the route."}};
constexpr tLanguageText kText50{{"Total Travel"}};
constexpr tLanguageText kText51{{"T-ETE"}};
constexpr tLanguageText kText52{{"Total amount of time to travel to the end of the route."}};
// Row 20, the UTC counterpart of row 18, built from the same total travel seconds.
constexpr tLanguageText kText53{{"T-UTC Arrival"}};
constexpr tLanguageText kText54{{"T-UTC"}};
constexpr tLanguageText kText55{{"The estimated UTC time of arrival to the end of the route."}};
// Row 21. The route distance already includes the leg to the next waypoint, so adding the distance
// of row 13 to it would count that leg twice.
constexpr tLanguageText kText56{{"Total Distance"}};
constexpr tLanguageText kText57{{"T-DST"}};
constexpr tLanguageText kText58{{"The distance to the end of the route."}};
// Row 22. The odometer is reported as valid at all times, while the trip items that follow depend
// on the trip flag.
constexpr tLanguageText kText59{{"Odometer"}};
constexpr tLanguageText kText60{{"ODO"}};
constexpr tLanguageText kText61{{"Absolute total distance traveled."}};
// Average speed, trip distance, maximum speed and trip time fill rows 23 to 26. All four share the
// one trip flag in the state, so they turn valid or invalid together.
constexpr tLanguageText kText62{{"Average Speed"}};
constexpr tLanguageText kText63{{"AVG"}};
constexpr tLanguageText kText64{{"The average speed calculated since the trip was reset."}};
constexpr tLanguageText kText65{{"Trip Distance"}};
constexpr tLanguageText kText66{{"TRP-D"}};
constexpr tLanguageText kText67{{"Total distance traveled since the trip was reset."}};
constexpr tLanguageText kText68{{"Maximum Speed"}};
constexpr tLanguageText kText69{{"MAX"}};
constexpr tLanguageText kText70{{"The maximum speed achieved since the trip was reset."}};
constexpr tLanguageText kText71{{"Trip Time"}};
constexpr tLanguageText kText72{{"TRP-T"}};
constexpr tLanguageText kText73{{"Total amount of time since the trip was reset."}};
// Name and short name of row 27 in one, so the text has to stay short enough for both uses.
constexpr tLanguageText kText74{{"Date"}};
constexpr tLanguageText kText75{{"The current date."}};
// Row 28. The state counts operating seconds and ComputeDataItemValue turns them into hours, so
// 7200 seconds read as 2.0.
constexpr tLanguageText kText76{{"Hours Used"}};
constexpr tLanguageText kText77{{"HRS"}};
constexpr tLanguageText kText78{{"Total hours of operation."}};
// Local time is row 29 and UTC is row 30. Both need only the clock flag, which FeedClock sets for
// the two of them at once.
constexpr tLanguageText kText79{{"Local Time"}};
constexpr tLanguageText kText80{{"Time"}};
constexpr tLanguageText kText81{{"The current Local Time."}};
constexpr tLanguageText kText82{{"UTC Time"}};
constexpr tLanguageText kText83{{"UTC"}};
constexpr tLanguageText kText84{{"Universal Coordinated Time (Zulu or Greenwich Mean Time, GMT)"}};
constexpr tLanguageText kText85{{"Internal Temp."}};
constexpr tLanguageText kText86{{"Tint"}};
constexpr tLanguageText kText87{{"The internal temperature of the product according to the thermistor."}};
constexpr tLanguageText kText88{{"Thermistor Resistance"}};
constexpr tLanguageText kText89{{"Rtherm"}};
constexpr tLanguageText kText90{{"The resistance across the thermistor."}};
// Rows 33 and 73 share the voltage texts and their numbers. The description speaks of the battery,
// so both ids show that wording.
constexpr tLanguageText kText91{{"Voltage"}};
constexpr tLanguageText kText92{{"Volts"}};
constexpr tLanguageText kText93{{"The current battery voltage."}};
// Name and short name of rows 34 and 35, which are equal in every column.
constexpr tLanguageText kText94{{"Depth"}};
constexpr tLanguageText kText95{{"The water depth measured from transducer soundings."}};
constexpr tLanguageText kText96{{"Water Distance"}};
constexpr tLanguageText kText97{{"W DST"}};
constexpr tLanguageText kText98{{"The distance traveled in water as measured by the paddle wheel."}};
// Rows 37 and 85 share these texts. Id 37 is the reading of the sonar device, so a change made for
// one id shows on the other too.
constexpr tLanguageText kText99{{"Water Speed"}};
constexpr tLanguageText kText100{{"W SPD"}};
constexpr tLanguageText kText101{{"The speed of the vessel in water as measured by the paddle wheel."}};
// Rows 38, 76 and 83 share the water temperature texts. DataItemWaterTemperatureRef tries id 38
// first and then the bus sensor's 83, so the label stays the same whichever of the two supplies
// the reading.
constexpr tLanguageText kText102{{"Water Temp"}};
constexpr tLanguageText kText103{{"W Temp"}};
constexpr tLanguageText kText104{{"The temperature of the water measured from the transducer."}};
// Rows 39 and 40 hold the second and third temperature. FeedSonarItem sends ids 38 to 40 to the
// temperature device by a range test, so these ids have to stay next to each other.
constexpr tLanguageText kText105{{"Temperature 2"}};
constexpr tLanguageText kText106{{"T2"}};
constexpr tLanguageText kText107{{"Secondary temperature reading."}};
constexpr tLanguageText kText108{{"Temperature 3"}};
constexpr tLanguageText kText109{{"T3"}};
constexpr tLanguageText kText110{{"Third temperature reading."}};
// Row 41. From here on many rows have no description of their own and point at the name a second
// time in the last column: row 41 reads kText111, kText112, kText111. Rewording such a name
// therefore rewords its description as well.
constexpr tLanguageText kText111{{"Engine RPM"}};
constexpr tLanguageText kText112{{"RPM"}};
constexpr tLanguageText kText113{{"Boost Pressure"}};
constexpr tLanguageText kText114{{"BSTP"}};
constexpr tLanguageText kText115{{"Engine Trim"}};
constexpr tLanguageText kText116{{"ETRM"}};
constexpr tLanguageText kText117{{"Oil Pressure"}};
constexpr tLanguageText kText118{{"OILP"}};
constexpr tLanguageText kText119{{"Oil Temp"}};
constexpr tLanguageText kText120{{"OILT"}};
constexpr tLanguageText kText121{{"Engine Temp"}};
constexpr tLanguageText kText122{{"ETMP"}};
constexpr tLanguageText kText123{{"Alternator Voltage"}};
constexpr tLanguageText kText124{{"ALTV"}};
// Row 48 uses this one text as name, short name and description, so a longer wording would also
// lengthen the short name.
constexpr tLanguageText kText125{{"Fuel Rate"}};
constexpr tLanguageText kText126{{"Percent Engine Load"}};
constexpr tLanguageText kText127{{"PEL"}};
constexpr tLanguageText kText128{{"Percent Engine Torque"}};
constexpr tLanguageText kText129{{"PET"}};
constexpr tLanguageText kText130{{"Engine Hours"}};
constexpr tLanguageText kText131{{"EHRS"}};
constexpr tLanguageText kText132{{"Coolant Pressure"}};
constexpr tLanguageText kText133{{"CLP"}};
constexpr tLanguageText kText134{{"Fuel Pressure"}};
constexpr tLanguageText kText135{{"FLP"}};
// Row 54 carries the same three numbers as the engine RPM of row 41; only the texts differ.
constexpr tLanguageText kText136{{"Rated RPM"}};
constexpr tLanguageText kText137{{"RTDR"}};
// Rows 55 to 68 alternate level and capacity for seven fluids, with the level on the odd id and
// the capacity on the even one. Level rows share the numbers 20, 3, 0 and capacity rows 10, 3, 2,
// so a new fluid needs a pair of rows that follows the same pattern.
constexpr tLanguageText kText138{{"Fuel Level"}};
constexpr tLanguageText kText139{{"FLL"}};
constexpr tLanguageText kText140{{"Fuel Capacity"}};
constexpr tLanguageText kText141{{"FLC"}};
constexpr tLanguageText kText142{{"Fresh Water Level"}};
constexpr tLanguageText kText143{{"WTRL"}};
constexpr tLanguageText kText144{{"Fresh Water Capacity"}};
constexpr tLanguageText kText145{{"WTRC"}};
constexpr tLanguageText kText146{{"Gray Water Level"}};
constexpr tLanguageText kText147{{"GRWL"}};
constexpr tLanguageText kText148{{"Gray Water Capacity"}};
constexpr tLanguageText kText149{{"GRWC"}};
constexpr tLanguageText kText150{{"Live Well Level"}};
constexpr tLanguageText kText151{{"LWL"}};
constexpr tLanguageText kText152{{"Live Well Capacity"}};
constexpr tLanguageText kText153{{"LWC"}};
constexpr tLanguageText kText154{{"Oil Level"}};
constexpr tLanguageText kText155{{"OILL"}};
constexpr tLanguageText kText156{{"Oil Capacity"}};
constexpr tLanguageText kText157{{"OILC"}};
constexpr tLanguageText kText158{{"Black Water Level"}};
constexpr tLanguageText kText159{{"BKWL"}};
constexpr tLanguageText kText160{{"Black Water Capacity"}};
constexpr tLanguageText kText161{{"BKWC"}};
constexpr tLanguageText kText162{{"Unknown Fluid Level"}};
constexpr tLanguageText kText163{{"UKNL"}};
constexpr tLanguageText kText164{{"Unknown Fluid Capacity"}};
constexpr tLanguageText kText165{{"UKNC"}};
// Fuel used, in total, for the trip and for the season, fills rows 69 to 71. The vessel items in
// rows 95 to 97 repeat the three with the same numbers.
constexpr tLanguageText kText166{{"Fuel Used"}};
constexpr tLanguageText kText167{{"FUSD"}};
constexpr tLanguageText kText168{{"Fuel Used : Trip"}};
constexpr tLanguageText kText169{{"FUST"}};
constexpr tLanguageText kText170{{"Fuel Used : Seasonal"}};
constexpr tLanguageText kText171{{"FUSS"}};
// Row 72 uses this text as name and short name, and unlike its neighbours it has a separate
// description.
constexpr tLanguageText kText172{{"K-Value"}};
constexpr tLanguageText kText173{{"The fuel flow calibration constant"}};
// Row 74. The voltage row just before it needs no new text, because it points back at kText91.
constexpr tLanguageText kText174{{"Battery Current"}};
constexpr tLanguageText kText175{{"BATC"}};
constexpr tLanguageText kText176{{"Battery Case Temp"}};
constexpr tLanguageText kText177{{"BATT"}};
constexpr tLanguageText kText178{{"Air Temp"}};
constexpr tLanguageText kText179{{"AIRT"}};
// Rows 78 to 80 are pressures and carry the same numbers as the oil, coolant and fuel pressure
// rows.
constexpr tLanguageText kText180{{"Atmospheric Pressure"}};
constexpr tLanguageText kText181{{"ATMP"}};
constexpr tLanguageText kText182{{"Manifold Pressure"}};
constexpr tLanguageText kText183{{"MANP"}};
constexpr tLanguageText kText184{{"Engine Barometric Pressure"}};
constexpr tLanguageText kText185{{"BAR"}};
constexpr tLanguageText kText186{{"Cylinder Temp"}};
constexpr tLanguageText kText187{{"CYLT"}};
constexpr tLanguageText kText188{{"Intake Air Temp"}};
constexpr tLanguageText kText189{{"INTT"}};
// Row 84. DataItemWaterTemperatureRef falls back to this id when the bus sensor has no valid
// reading under 83.
constexpr tLanguageText kText190{{"Temperature"}};
constexpr tLanguageText kText191{{"Temp"}};
// Fills all three text columns of row 87. The port and starboard tabs in rows 88 and 89 have short
// names of their own.
constexpr tLanguageText kText192{{"Trim Tabs"}};
constexpr tLanguageText kText193{{"PORT Trim Tab"}};
constexpr tLanguageText kText194{{"TTB (P)"}};
constexpr tLanguageText kText195{{"STBD Trim Tab"}};
constexpr tLanguageText kText196{{"TTB (S)"}};
constexpr tLanguageText kText197{{"Fuel Economy: WTR"}};
constexpr tLanguageText kText198{{"WECO"}};
// Shared by row 90 and the vessel economy of row 99, so it must not name a single engine.
constexpr tLanguageText kText199{{"The fuel economy referenced by the water speed"}};
constexpr tLanguageText kText200{{"Fuel Economy: GPS"}};
constexpr tLanguageText kText201{{"GECO"}};
// Shared in the same way by rows 91 and 100.
constexpr tLanguageText kText202{{"The fuel economy referenced by the GPS ground speed"}};
// Row 92. This is the last fuel id for which ComputeDataItemValue hands back the instance asked
// for; from row 93 on the result carries instance 0.
constexpr tLanguageText kText203{{"Fuel Remaining"}};
constexpr tLanguageText kText204{{"FREM"}};
// Row 93. The range is a distance, and its first number is 0 as in the distance rows 13 and 21,
// unlike the fuel amounts beside it.
constexpr tLanguageText kText205{{"Fuel Range: WTR"}};
constexpr tLanguageText kText206{{"WRNG"}};
constexpr tLanguageText kText207{{"Estimated disance to travel using the average of all NMEA 2000 water speeds"}};
constexpr tLanguageText kText208{{"Fuel Range: GPS"}};
constexpr tLanguageText kText209{{"GRNG"}};
constexpr tLanguageText kText210{{"Estimated disance to travel using the GPS ground speed"}};
// Rows 95 to 101 repeat rows 69 to 71, 48 and 90 to 92 for the whole vessel. The numbers are equal
// pair by pair, and the (V) in the short name is what tells the two sets apart on a small field.
constexpr tLanguageText kText211{{"Vessel Fuel Used"}};
constexpr tLanguageText kText212{{"FUSD (V)"}};
constexpr tLanguageText kText213{{"Vessel Fuel Used : Trip"}};
constexpr tLanguageText kText214{{"FUST (V)"}};
constexpr tLanguageText kText215{{"Vessel Fuel Used : Seasonal"}};
constexpr tLanguageText kText216{{"FUSS (V)"}};
constexpr tLanguageText kText217{{"Vessel Fuel Rate"}};
constexpr tLanguageText kText218{{"FRT (V)"}};
constexpr tLanguageText kText219{{"Vessel Economy: WTR"}};
constexpr tLanguageText kText220{{"WECO (V)"}};
constexpr tLanguageText kText221{{"Vessel Economy: GPS"}};
constexpr tLanguageText kText222{{"GECO (V)"}};
// Row 101 uses the last two constants. Rows refer to texts by name, so a new constant works
// anywhere above the table, but each one must be declared before the row that takes its address.
constexpr tLanguageText kText223{{"Vessel Fuel Remaining"}};
constexpr tLanguageText kText224{{"FREM (V)"}};

}  // namespace

// A row's position is its data id, so a row inserted or removed in the middle shifts every later
// id, including those that stored records and the numbered cases of ComputeDataItemValue rely on.
// New items belong at the end, together with a larger kDataItemCount: too many rows for the count
// do not compile. The trailing numbers are plain comments and are checked by nothing. The header
// has to be included first, because a const array at namespace scope is visible to other files
// only after an extern declaration.
const tDataItemInfo DataItemCatalogue[kDataItemCount] = {
    {2, 5, 0, &kText0, &kText1, &kText2},  // 0
    {6, 4, 2, &kText3, &kText4, &kText5},  // 1
    {23, 8, 0, &kText6, &kText6, &kText7},  // 2
    {23, 8, 0, &kText6, &kText6, &kText7},  // 3
    {23, 8, 0, &kText6, &kText6, &kText7},  // 4
    {1, 4, 1, &kText8, &kText9, &kText10},  // 5
    {4, 3, 1, &kText11, &kText12, &kText13},  // 6
    {4, 3, 1, &kText14, &kText15, &kText16},  // 7
    {23, 6, 0, &kText17, &kText18, &kText19},  // 8
    {6, 4, 2, &kText20, &kText21, &kText22},  // 9
    {4, 3, 2, &kText23, &kText24, &kText25},  // 10
    {0, 3, 1, &kText26, &kText27, &kText28},  // 11
    {23, 10, 0, &kText29, &kText30, &kText31},  // 12
    {0, 5, 2, &kText32, &kText33, &kText34},  // 13
    {0, 4, 2, &kText35, &kText36, &kText37},  // 14
    {16, 6, 0, &kText38, &kText39, &kText40},  // 15
    {17, 6, 0, &kText41, &kText42, &kText43},  // 16
    {16, 6, 0, &kText44, &kText45, &kText46},  // 17
    {16, 6, 0, &kText47, &kText48, &kText49},  // 18
    {17, 6, 0, &kText50, &kText51, &kText52},  // 19
    {16, 6, 0, &kText53, &kText54, &kText55},  // 20
    {0, 5, 2, &kText56, &kText57, &kText58},  // 21
    {0, 6, 2, &kText59, &kText60, &kText61},  // 22
    {6, 3, 2, &kText62, &kText63, &kText64},  // 23
    {0, 5, 2, &kText65, &kText66, &kText67},  // 24
    {6, 3, 2, &kText68, &kText69, &kText70},  // 25
    {17, 6, 0, &kText71, &kText72, &kText73},  // 26
    {18, 6, 0, &kText74, &kText74, &kText75},  // 27
    {19, 6, 2, &kText76, &kText77, &kText78},  // 28
    {16, 6, 0, &kText79, &kText80, &kText81},  // 29
    {16, 6, 0, &kText82, &kText83, &kText84},  // 30
    {7, 3, 1, &kText85, &kText86, &kText87},  // 31
    {8, 3, 1, &kText88, &kText89, &kText90},  // 32
    {8, 3, 1, &kText91, &kText92, &kText93},  // 33
    {9, 4, 1, &kText94, &kText94, &kText95},  // 34
    {9, 4, 1, &kText94, &kText94, &kText95},  // 35
    {0, 4, 2, &kText96, &kText97, &kText98},  // 36
    {6, 3, 1, &kText99, &kText100, &kText101},  // 37
    {7, 3, 1, &kText102, &kText103, &kText104},  // 38
    {7, 3, 1, &kText105, &kText106, &kText107},  // 39
    {7, 3, 1, &kText108, &kText109, &kText110},  // 40
    {12, 6, 0, &kText111, &kText112, &kText111},  // 41
    {5, 5, 2, &kText113, &kText114, &kText113},  // 42
    {21, 3, 0, &kText115, &kText116, &kText115},  // 43
    {5, 5, 2, &kText117, &kText118, &kText117},  // 44
    {7, 3, 1, &kText119, &kText120, &kText119},  // 45
    {7, 3, 1, &kText121, &kText122, &kText121},  // 46
    {8, 3, 1, &kText123, &kText124, &kText123},  // 47
    {11, 3, 1, &kText125, &kText125, &kText125},  // 48
    {20, 3, 0, &kText126, &kText127, &kText126},  // 49
    {20, 3, 0, &kText128, &kText129, &kText128},  // 50
    {19, 6, 2, &kText130, &kText131, &kText130},  // 51
    {5, 5, 2, &kText132, &kText133, &kText132},  // 52
    {5, 5, 2, &kText134, &kText135, &kText134},  // 53
    {12, 6, 0, &kText136, &kText137, &kText136},  // 54
    {20, 3, 0, &kText138, &kText139, &kText138},  // 55
    {10, 3, 2, &kText140, &kText141, &kText140},  // 56
    {20, 3, 0, &kText142, &kText143, &kText142},  // 57
    {10, 3, 2, &kText144, &kText145, &kText144},  // 58
    {20, 3, 0, &kText146, &kText147, &kText146},  // 59
    {10, 3, 2, &kText148, &kText149, &kText148},  // 60
    {20, 3, 0, &kText150, &kText151, &kText150},  // 61
    {10, 3, 2, &kText152, &kText153, &kText152},  // 62
    {20, 3, 0, &kText154, &kText155, &kText154},  // 63
    {10, 3, 2, &kText156, &kText157, &kText156},  // 64
    {20, 3, 0, &kText158, &kText159, &kText158},  // 65
    {10, 3, 2, &kText160, &kText161, &kText160},  // 66
    {20, 3, 0, &kText162, &kText163, &kText162},  // 67
    {10, 3, 2, &kText164, &kText165, &kText164},  // 68
    {10, 3, 2, &kText166, &kText167, &kText166},  // 69
    {10, 3, 2, &kText168, &kText169, &kText168},  // 70
    {10, 3, 2, &kText170, &kText171, &kText170},  // 71
    {22, 3, 2, &kText172, &kText172, &kText173},  // 72
    {8, 3, 1, &kText91, &kText92, &kText93},  // 73
    {13, 3, 1, &kText174, &kText175, &kText174},  // 74
    {7, 3, 1, &kText176, &kText177, &kText176},  // 75
    {7, 3, 1, &kText102, &kText103, &kText104},  // 76
    {7, 3, 1, &kText178, &kText179, &kText178},  // 77
    {5, 5, 2, &kText180, &kText181, &kText180},  // 78
    {5, 5, 2, &kText182, &kText183, &kText182},  // 79
    {5, 5, 2, &kText184, &kText185, &kText184},  // 80
    {7, 3, 1, &kText186, &kText187, &kText186},  // 81
    {7, 3, 1, &kText188, &kText189, &kText188},  // 82
    {7, 3, 1, &kText102, &kText103, &kText104},  // 83
    {7, 3, 1, &kText190, &kText191, &kText190},  // 84
    {6, 3, 1, &kText99, &kText100, &kText101},  // 85
    {6, 4, 2, &kText3, &kText4, &kText5},  // 86
    {21, 3, 0, &kText192, &kText192, &kText192},  // 87
    {21, 3, 0, &kText193, &kText194, &kText193},  // 88
    {21, 3, 0, &kText195, &kText196, &kText195},  // 89
    {14, 3, 2, &kText197, &kText198, &kText199},  // 90
    {14, 3, 2, &kText200, &kText201, &kText202},  // 91
    {10, 3, 2, &kText203, &kText204, &kText203},  // 92
    {0, 3, 2, &kText205, &kText206, &kText207},  // 93
    {0, 3, 2, &kText208, &kText209, &kText210},  // 94
    {10, 3, 2, &kText211, &kText212, &kText211},  // 95
    {10, 3, 2, &kText213, &kText214, &kText213},  // 96
    {10, 3, 2, &kText215, &kText216, &kText215},  // 97
    {11, 3, 1, &kText217, &kText218, &kText217},  // 98
    {14, 3, 2, &kText219, &kText220, &kText199},  // 99
    {14, 3, 2, &kText221, &kText222, &kText202},  // 100
    {10, 3, 2, &kText223, &kText224, &kText223},  // 101
};
