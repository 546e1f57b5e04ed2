#pragma once
// The fixed names of what a new database holds. The set-up itself is DatabaseImpl's
// (setUpContents, setUpForReading and the record helpers, model/objects/database_impl.h); it is
// defined in new_database_contents.cpp. The three fixed linetypes go by the names the linetype
// records know them by (kByBlockLinetypeName, kByLayerLinetypeName, kContinuousLinetypeName in
// model/objects/table_record.h); so do the first layer, the space blocks and the viewport
// configuration, whose names here refer to those of the record classes.
namespace tracery {

// The first layer, text style and application-name record, and the text style's font file.
extern const char* const& kFirstLayerName;
extern const char* const kFirstTextStyleName;
extern const char* const kFirstTextStyleFontFile;
extern const char* const kProgramAppName;
// The viewport configuration made when the set-up is asked for it.
extern const char* const& kActiveViewportConfigurationName;
// The two space blocks, under the block table's fixed indices -2 and -3.
extern const char* const& kSpaceBlock1Name;
extern const char* const& kSpaceBlock2Name;
// The names under which the main dictionary holds the group and multi-line-style dictionaries.
extern const char* const kGroupDictionaryEntryName;
extern const char* const kMultiLineStyleDictionaryEntryName;
// The default multi-line style and the dimension style of addDefaultDimensionStyle.
extern const char* const kDefaultMultiLineStyleName;
extern const char* const kDefaultDimensionStyleName;
// The description of the ordinary linetype under index 0.
extern const char* const kContinuousLinetypeDescription;

}  // namespace tracery
