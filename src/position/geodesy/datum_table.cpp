// The ellipsoid and datum tables. Ellipsoid rows carry no names; the comment
// names the published ellipsoid where the values are one. Datum names are
// kept exactly as the unit shows them.
#include "position/geodesy/datums.h"

// Rows are addressed by position: the first number of a kDatums row is an index into this table,
// so inserting or reordering rows here would silently give datums the wrong ellipsoid. Rows 2 and
// 16 hold equal values, yet both are referenced and must stay. Rows 11 and 20 share the axis
// 6378137 and differ only from the sixth decimal of the inverse flattening. An inverse flattening
// must not be 0, because the shift divides by it; a row left out at the end would be zero-filled
// and break that rule.
const tEllipsoid kEllipsoids[kEllipsoidCount] = {
    {6377563.396, 299.3249646},  // 0 Airy 1830
    {6377340.189, 299.3249646},  // 1
    {6378160.0, 298.25},  // 2
    {6377397.155, 299.1528128},  // 3 Bessel 1841
    {6378206.4, 294.9786982},  // 4 Clarke 1866
    {6378249.145, 293.465},  // 5 Clarke 1880
    {6377276.345, 300.8017},  // 6
    {6377304.063, 300.8017},  // 7
    {6378166.0, 298.3},  // 8
    {6378155.0, 298.3},  // 9
    {6378150.0, 298.3},  // 10
    {6378137.0, 298.257222101},  // 11 GRS 80
    {6378200.0, 298.3},  // 12
    {6378270.0, 297.0},  // 13
    {6378388.0, 297.0},  // 14 International 1924
    {6378245.0, 298.3},  // 15 Krassovsky 1940
    {6378160.0, 298.25},  // 16
    {6378165.0, 298.3},  // 17
    {6378145.0, 298.25},  // 18
    {6378135.0, 298.26},  // 19 WGS 72
    {6378137.0, 298.257223563},  // 20 WGS 84
    {6377483.865, 299.1528128},  // 21
    {6377301.243, 300.8017},  // 22
    {6377295.664, 300.8017},  // 23
    {6377298.556, 300.8017},  // 24
    {6378136.0, 298.257},  // 25
};

// Each row gives the ellipsoid index, dX, dY, dZ and the name. The position in the table is the
// datum's stored identity, so reordering rows would change the meaning of saved settings. For row
// 142, {3, 587, 16, 393}, a position is computed on ellipsoid 3, whose axis is 739.845 m shorter
// than the WGS 84 one, and the three shifts are added on the way to WGS 84. Rows with zero shifts,
// such as 189, still move a position, because their ellipsoid differs: there the axis is 2 m
// shorter. Row 0 is looked up but never used for a shift.
const tDatum kDatums[kDatumCount] = {
    {20, 0, 0, 0, "WGS 84 - Default"},  // 0
    {4, -8, 160, 176, "North American 1927 - Mean for Continental US"},  // 1
    {11, 0, 0, 0, "North American 1983 - Alaska, Canada, Continental US"},  // 2
    {5, -166, -15, 204, "Adindan - Mean for Ethiopia, Sudan"},  // 3
    {5, -118, -14, 218, "Adindan - Burkina Faso"},  // 4
    {5, -134, -2, 210, "Adindan - Cameroon"},  // 5
    {5, -165, -11, 206, "Adindan - Ethiopia"},  // 6
    {5, -123, -20, 220, "Adindan - Mali"},  // 7
    {5, -128, -18, 224, "Adindan - Senegal"},  // 8
    {5, -161, -14, 205, "Adindan - Sudan"},  // 9
    {15, -43, -163, 45, "Afgooye - Somalia"},  // 10
    {14, -150, -251, -2, "Ain el Abd 1970 - Bahrain"},  // 11
    {14, -143, -236, 7, "Ain el Abd 1970 - Saudi Arabia"},  // 12
    {2, -491, -22, 435, "Anna 1 Astro 1965 - Cocos Islands"},  // 13
    {5, -270, 13, 62, "Antigua Island Astro 1943 - Antigua (Leeward Islands)"},  // 14
    {5, -143, -90, -294, "Arc 1950 - Mean for Botswana, Lesotho, Malawi, Swaziland, Zaire, Zambia, Zimbabwe"},  // 15
    {5, -138, -105, -289, "Arc 1950 - Botswana"},  // 16
    {5, -153, -5, -292, "Arc 1950 - Burundi"},  // 17
    {5, -125, -108, -295, "Arc 1950 - Lesotho"},  // 18
    {5, -161, -73, -317, "Arc 1950 - Malawi"},  // 19
    {5, -134, -105, -295, "Arc 1950 - Swaziland"},  // 20
    {5, -169, -19, -278, "Arc 1950 - Zaire"},  // 21
    {5, -147, -74, -283, "Arc 1950 - Zambia"},  // 22
    {5, -142, -96, -293, "Arc 1950 - Zimbabwe"},  // 23
    {5, -160, -6, -302, "Arc 1960 - Mean for Kenya, Tanzania"},  // 24
    {14, -191, 103, 51, "Ascension Island 1958 - Ascension Island"},  // 25
    {14, 145, 75, -272, "Astro Beacon E 1945 - Iwo Jima"},  // 26
    {14, -320, 550, -494, "Astro DOS 71/4 - St Helena Island"},  // 27
    {14, 114, -116, -333, "Astro Tern Island (FRIG) 1961 - Tern Island"},  // 28
    {14, 124, -234, -25, "Astronomical Station 1952 - Marcus Island"},  // 29
    {2, -133, -48, 148, "Australian Geodetic 1966 - Australia & Tasmania"},  // 30
    {2, -134, -48, 149, "Australian Geodetic 1984 - Australia & Tasmania"},  // 31
    {5, -79, -129, 145, "Ayabelle Lighthouse - Djibouti"},  // 32
    {14, -127, -769, 472, "Bellevue (IGN) - Efate & Erromango Islands"},  // 33
    {4, -73, 213, 296, "Bermuda 1957 - Bermuda"},  // 34
    {14, -173, 253, 27, "Bissau - Guinea - Bissau"},  // 35
    {14, 307, 304, -318, "Bogota Observatory - Colombia"},  // 36
    {3, -384, 664, -48, "Bukit Rimpah - Indonesia (Bangka & Belitung Islands)"},  // 37
    {14, -104, -129, 239, "Camp Area Astro - Antarctica (McMurdo Camp Area)"},  // 38
    {14, -148, 136, 90, "Campo Inchauspe - Argentina"},  // 39
    {14, 298, -304, -375, "Canton Astro 1966 - Phoenix Islands"},  // 40
    {5, -136, -108, -292, "Cape - South Africa"},  // 41
    {4, -2, 151, 181, "Cape Canaveral - Bahamas, Florida"},  // 42
    {5, -263, 6, 431, "Carthage - Tunisia"},  // 43
    {3, 674, 15, 405, "CH - 1903 - Switzerland"},  // 44
    {14, 175, -38, 113, "Chatham Island Astro 1971 - New Zealand (Chatham Island)"},  // 45
    {14, -134, 229, -29, "Chua Astro - Paraguay"},  // 46
    {14, -206, 172, -6, "Corrego Alegre - Brazil"},  // 47
    {5, -83, 37, 124, "Dabola - Guinea"},  // 48
    {3, -377, 681, -50, "Djakarta (Batavia) - Indonesia (Sumatra)"},  // 49
    {14, 230, -199, -752, "DOS 1968 - New Georgia Islands (Gizo Island)"},  // 50
    {14, 211, 147, 111, "Easter Island 1967 - Easter Island"},  // 51
    {14, -87, -98, -121, "European 1950 - Mean for Austria, Belgium, Denmark, Finland, France, W Germany, Gibralter, Greece, Italy, Luxembourg, Netherlands, Norway, Portugal, Spain, Sweden, Switzerland"},  // 52
    {14, -87, -96, -120, "European 1950 - Mean for Austria, Denmark, France, W Germany, Netherlands, Switzerland"},  // 53
    {14, -103, -106, -141, "European 1950 - Mean for Iraq, Israel, Jordan, Lebanon, Kuwait, Saudi Arabia, Syria"},  // 54
    {14, -104, -101, -140, "European 1950 - Cyprus"},  // 55
    {14, -130, -117, -151, "European 1950 - Egypt"},  // 56
    {14, -86, -96, -120, "European 1950 - England, Channel Islands, Ireland, Scotland, Shetland Islands"},  // 57
    {14, -87, -95, -120, "European 1950 - Finland, Norway"},  // 58
    {14, -84, -95, -130, "European 1950 - Greece"},  // 59
    {14, -117, -132, -164, "European 1950 - Iran"},  // 60
    {14, -97, -103, -120, "European 1950 - Italy (Sardinia)"},  // 61
    {14, -97, -88, -135, "European 1950 - Italy (Sicily)"},  // 62
    {14, -107, -88, -149, "European 1950 - Malta"},  // 63
    {14, -84, -107, -120, "European 1950 - Portugal, Spain"},  // 64
    {14, -86, -98, -119, "European 1979 - Mean for Austria, Finland, Netherlands, Norway, Spain, Sweden, Switzerland"},  // 65
    {5, -7, 215, 225, "Fort Thomas 1955 - Nevis, St. Kitts (Leeward Islands)"},  // 66
    {14, -133, -321, 50, "Gan 1970 - Republic of Maldives"},  // 67
    {14, 84, -22, 209, "Geodetic Datum 1949 - New Zealand"},  // 68
    {14, -104, 167, -38, "Graciosa Base SW 1948 - Azores (Faial, Graciosa, Pico, Sao Jorge, Terceira)"},  // 69
    {4, -100, -248, 259, "Guam 1963 - Guam"},  // 70
    {3, -403, 684, 41, "Gunung Segara - Indonesia (Kalimantan)"},  // 71
    {14, 252, -209, -751, "GUX 1 Astro - Guadalcanal Island"},  // 72
    {14, -333, -222, 114, "Herat North - Afghanistan"},  // 73
    {14, -73, 46, -86, "Hjorsey 1955 - Iceland"},  // 74
    {14, -156, -271, -189, "Hong Kong 1963 - Hong Kong"},  // 75
    {14, -637, -549, -203, "Hu - Tzu - Shan - Taiwan"},  // 76
    {6, 282, 726, 254, "Indian - Bangladesh"},  // 77
    {22, 295, 736, 257, "Indian - India, Nepal"},  // 78
    {6, 218, 816, 297, "Indian 1954 - Thailand, Vietnam"},  // 79
    {6, 209, 818, 290, "Indian 1975 - Thailand"},  // 80
    {1, 506, -122, 611, "Ireland 1965 - Ireland"},  // 81
    {14, -794, 119, -298, "ISTS 061 Astro 1968 - South Georgia Islands"},  // 82
    {14, 208, -435, -229, "ISTS 073 Astro 1969 - Diego Garcia"},  // 83
    {14, 189, -79, -202, "Johnston Island 1961 - JohnstonIsland"},  // 84
    {6, -97, 787, 86, "Kandawala - Sri Lanka"},  // 85
    {14, 145, -187, 103, "Kerguelen Island 1949 - Kerguelen Island"},  // 86
    {7, -11, 851, 5, "Kertau 1948 - West Malaysia & Singapore"},  // 87
    {14, 647, 1777, -1124, "Kusaie Astro 1951 - Caroline Islands"},  // 88
    {4, 42, 124, 147, "L. C. 5 Astro 1961 - Cayman Brac Island"},  // 89
    {5, -130, 29, 364, "Leigon - Ghana"},  // 90
    {5, -90, 40, 88, "Liberia 1964 - Liberia"},  // 91
    {4, -133, -77, -51, "Luzon - Philippines (Excluding Mindanao)"},  // 92
    {4, -133, -79, -72, "Luzon - Philippines (Mindanao)"},  // 93
    {5, 41, -220, -134, "Mahe 1971 - Mahe Island"},  // 94
    {3, 639, 405, 60, "Massawa - Ethiopia (Eritrea)"},  // 95
    {5, 31, 146, 47, "Merchich - Morocco"},  // 96
    {14, 912, -58, 1227, "Midway Astro 1961 - Midway Islands"},  // 97
    {5, -81, -84, 115, "Minna - Cameroon"},  // 98
    {5, -92, -93, 122, "Minna - Nigeria"},  // 99
    {5, 174, 359, 365, "Montserrat Island Astro 1958 Montserrat (Leeward Islands)"},  // 100
    {5, -74, -130, 42, "M'Poraloko - Gabon"},  // 101
    {5, -247, -148, 369, "Nahrwan - Oman (Masirah Island)"},  // 102
    {5, -243, -192, 477, "Nahrwan - Saudi Arabia"},  // 103
    {5, -249, -156, 381, "Nahrwan - United Arab Emirates"},  // 104
    {14, -10, 375, 165, "Naparima BWI - Trinidad & Tobago"},  // 105
    {4, -3, 142, 183, "North American 1927 - Mean for Antigua, Barbados, Barbuda, Caicos Islands, Cuba, Dominican Republic, Grand Cayman, Jamaica, Turks Islands"},  // 106
    {4, 0, 125, 194, "North American 1927 - Mean for Belize, Costa Rica, El Salvador, Guatemala, Honduras, Nicaragua"},  // 107
    {4, -10, 158, 187, "North American 1927 - Mean for Canada"},  // 108
    {4, -9, 161, 179, "North American 1927 - Mean for Continental US (East of Mississippi River) Including Louisiana, Missouri, Minnesota"},  // 109
    {4, -8, 159, 175, "North American 1927 - Mean for Continental US (West of Mississippi River)"},  // 110
    {4, -5, 135, 172, "North American 1927 - Alaska"},  // 111
    {4, -4, 154, 178, "North American 1927 - Bahamas (Except San Salvador Island)"},  // 112
    {4, 1, 140, 165, "North American 1927 - Bahamas (San Salvador Island)"},  // 113
    {4, -7, 162, 188, "North American 1927 - Canada (Alberta, British Columbia)"},  // 114
    {4, -9, 157, 184, "North American 1927 - Canada (Manitoba, Ontario)"},  // 115
    {4, -22, 160, 190, "North American 1927 - Canada (New Brunswick, Newfoundland, Nova Scotia, Quebec)"},  // 116
    {4, 4, 159, 188, "North American 1927 - Canada (Northwest Territories, Saskatchewan)"},  // 117
    {4, -7, 139, 181, "North American 1927 - Canada (Yukon)"},  // 118
    {4, 0, 125, 201, "North American 1927 - Canal Zone"},  // 119
    {4, -9, 152, 178, "North American 1927 - Cuba"},  // 120
    {4, 11, 114, 195, "North American 1927 - Greenland (Hayes Peninsula)"},  // 121
    {4, -12, 130, 190, "North American 1927 - Mexico"},  // 122
    {11, 0, 0, 0, "North American 1983 - Central America, Mexico"},  // 123
    {14, -425, -169, 81, "Observatorio Metereo. 1939 - Azores (Corvo & Flores Islands)"},  // 124
    {12, -130, 110, -13, "Old Egyptian 1907 - Egypt"},  // 125
    {4, 61, -285, -181, "Old Hawaiian - Mean for Hawaii, Kauai, Maui, Oahu"},  // 126
    {4, 89, -279, -183, "Old Hawaiian - Hawaii"},  // 127
    {4, 45, -290, -172, "Old Hawaiian - Kauai"},  // 128
    {4, 65, -290, -190, "Old Hawaiian - Maui"},  // 129
    {4, 58, -283, -182, "Old Hawaiian - Oahu"},  // 130
    {5, -346, -1, 224, "Oman - Oman"},  // 131
    {0, 375, -111, 431, "Ord. Survey G. Britain 1936 - Mean for England, Isle of Man, Scotland, Shetland Islands, Wales"},  // 132
    {0, 371, -112, 434, "Ord. Survey G. Britain 1936 - England"},  // 133
    {0, 371, -111, 434, "Ord. Survey G. Britain 1936 - England, Isle of Man, Wales"},  // 134
    {0, 384, -111, 425, "Ord. Survey G. Britain 1936 - Scotland, Shetland Islands"},  // 135
    {0, 370, -108, 434, "Ord. Survey G. Britain 1936 - Wales"},  // 136
    {14, -307, -92, 127, "Pico de las Nieves - Canary Islands"},  // 137
    {14, 185, 165, 42, "Pitcairn Astro 1967 - Pitcairn Island"},  // 138
    {5, -106, -129, 165, "Point 58 - Mean for Burkina Faso & Niger"},  // 139
    {5, -148, 51, -291, "Pointe Noire 1948 - Congo"},  // 140
    {14, -499, -249, 314, "Porto Santo 1936 - Porto Santo, Madeira Islands"},  // 141
    {3, 587, 16, 393, "Potsdam - Germany"},  // 142
    {14, -288, 175, -376, "Provisional S. American 1956 - Mean for Bolivia, Chile, Colombia, Ecuador, Guyana, Peru, Venezuela"},  // 143
    {14, -270, 188, -388, "Provisional S. American 1956 - Bolivia"},  // 144
    {14, -270, 183, -390, "Provisional S. American 1956 - Chile (Northern, Near 19 degrees S)"},  // 145
    {14, -305, 243, -442, "Provisional S. American 1956 - Chile (Southern, Near 43 degrees S)"},  // 146
    {14, -282, 169, -371, "Provisional S. American 1956 - Colombia"},  // 147
    {14, -278, 171, -367, "Provisional S. American 1956 - Ecuador"},  // 148
    {14, -298, 159, -369, "Provisional S. American 1956 - Guyana"},  // 149
    {14, -279, 175, -379, "Provisional S. American 1956 - Peru"},  // 150
    {14, -295, 173, -371, "Provisional S. American 1956 - Venezuela"},  // 151
    {14, 16, 196, 93, "Provisional S. Chilean 1963 - Chile (South, Near 53 degrees S) (Hito XVIII)"},  // 152
    {4, 11, 72, -101, "Puerto Rico - Puerto Rico, Virgin Islands"},  // 153
    {14, -128, -283, 22, "Qatar National - Qatar"},  // 154
    {14, 164, 138, -189, "Qornoq - Greenland (South)"},  // 155
    {14, 94, -948, -1262, "Reunion - Mascarene Islands"},  // 156
    {14, -225, -65, 9, "Rome 1940 - Italy (Sardinia)"},  // 157
    {3, 498, -36, 568, "RR 92 (RT 90) - Sweden"},  // 158
    {14, 170, 42, 84, "Santo (DOS) 1965 - Espirito Santo Island"},  // 159
    {14, -203, 141, 53, "Sao Braz - Azores (Sao Miguel, Santa Maria Islands)"},  // 160
    {14, -355, 21, 72, "Sapper Hill 1943 - East Falkland Island"},  // 161
    {21, 616, 97, -251, "Schwarzeck - Namibia"},  // 162
    {14, -289, -124, 60, "Selvagem Grande - Salvage Islands"},  // 163
    {25, 3, 9, -9, "SGS 85 - Soviet Geodetic System 1985"},  // 164
    {16, -57, 1, -41, "South American 1969 - Mean for Argentina, Bolivia, Brazil, Chile, Colombia, Ecuador, Guyana, Paraguay, Peru, Trinidad & Tobago, Venezuela"},  // 165
    {16, -62, -1, -37, "South American 1969 - Argentina"},  // 166
    {16, -61, 2, -48, "South American 1969 - Bolivia"},  // 167
    {16, -60, -2, -41, "South American 1969 - Brazil"},  // 168
    {16, -75, -1, -44, "South American 1969 - Chile"},  // 169
    {16, -44, 6, -36, "South American 1969 - Colombia"},  // 170
    {16, -48, 3, -44, "South American 1969 - Ecuador"},  // 171
    {16, -47, 27, -42, "South American 1969 - Ecuador (Baltra, Galapagos)"},  // 172
    {16, -53, 3, -47, "South American 1969 - Guyana"},  // 173
    {16, -61, 2, -33, "South American 1969 - Paraguay"},  // 174
    {16, -58, 0, -44, "South American 1969 - Peru"},  // 175
    {16, -45, 12, -33, "South American 1969 - Trinidad & Tobago"},  // 176
    {16, -45, 8, -33, "South American 1969 - Venezuela"},  // 177
    {9, 7, -10, -26, "South Asia - Singapore"},  // 178
    {14, -189, -242, -91, "Tananarive Observatory 1925 - Madagascar"},  // 179
    {24, -679, 669, -48, "Timbalai 1948 - Brunei, East Malaysia (Sabah, Sarawak)"},  // 180
    {3, -148, 507, 685, "Tokyo - Mean for Japan, Korea, Okinawa"},  // 181
    {3, -148, 507, 685, "Tokyo - Japan"},  // 182
    {3, -146, 507, 687, "Tokyo - Korea"},  // 183
    {3, -158, 507, 676, "Tokyo - Okinawa"},  // 184
    {14, -632, 438, -609, "Tristan Astro 1968 - Tristan da Cunha"},  // 185
    {5, 51, 391, -36, "Viti Levu 1916 - Fiji (Viti Levu Island)"},  // 186
    {13, 102, 52, -38, "Wake - Eniwetok 1960 - Marshall Islands"},  // 187
    {14, 276, -57, 149, "Wake Island Astro 1952 - Wake Atoll"},  // 188
    {19, 0, 0, 0, "WGS 1972 - Global Definition"},  // 189
    {14, -155, 171, 37, "Yacare - Uruguay"},  // 190
    {14, -265, 120, -358, "Zanderij - Suriname"},  // 191
};
