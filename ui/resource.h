// Resource identifiers of the dialogs, their controls and commands.
#pragma once

// Dialog templates.
constexpr int IDD_ABOUTBOX = 100;
constexpr int IDD_CORVANE_DIALOG = 102;
constexpr int IDD_2BITBITMAP = 129;

// The About item of the generator window's system menu: its text and its command.
constexpr int IDS_ABOUTBOX = 101;
constexpr unsigned IDM_ABOUTBOX = 0x0010;
// The photo commands of the same menu.
constexpr unsigned IDM_SUGGEST_COLOURS = 0x0020;
constexpr unsigned IDM_MATCH_RGB = 0x0030;
constexpr unsigned IDM_MATCH_OKLAB = 0x0040;
constexpr unsigned IDM_DITHER_NONE = 0x0050;
constexpr unsigned IDM_DITHER_FLOYD_STEINBERG = 0x0060;
constexpr unsigned IDM_DITHER_ATKINSON = 0x0070;
constexpr unsigned IDM_DITHER_ORDERED = 0x0080;
constexpr unsigned IDM_SHOW_RESULT = 0x0090;

// The unique-tiles items of the generator window's menu, and Save Map of the data window's.
constexpr unsigned IDM_UNIQUE_TILES = 0x00A0;
constexpr unsigned IDM_MIRRORED_TILES = 0x00B0;
constexpr unsigned IDM_SAVE_MAP = 0x00C0;

// The palette commands of the generator window's menu.
constexpr unsigned IDM_UNDO = 0x00D0;
constexpr unsigned IDM_REDO = 0x00E0;
constexpr unsigned IDM_EDIT_COLOUR = 0x00F0;
constexpr unsigned IDM_LOAD_PALETTE = 0x0100;
constexpr unsigned IDM_SAVE_PALETTE = 0x0110;
// Dithering ▸ Strength… of the same menu.
constexpr unsigned IDM_DITHER_STRENGTH = 0x0120;
// Show Unique Tiles of the data window's menu.
constexpr unsigned IDM_SHOW_UNIQUE_TILES = 0x0130;

// Pack Picture's Colours and Palettes ▸ 1 to 64 (IDM_PALETTES + 16·k for 2^k palettes) of the
// generator window's menu.
constexpr unsigned IDM_PACK_PICTURE = 0x0140;
constexpr unsigned IDM_PALETTES = 0x0150;

// Generator window controls.
constexpr int IDC_LOAD_IMAGE = 1000;
constexpr int IDC_X_TILES = 1001;
constexpr int IDC_Y_TILES = 1002;
constexpr int IDC_PICTURE = 1003;
constexpr int IDC_GENERATE = 1004;
constexpr int IDC_PICK_COLOR1 = 1005;
constexpr int IDC_PICK_COLOR2 = 1006;
constexpr int IDC_PICK_COLOR3 = 1007;
constexpr int IDC_PICK_COLOR4 = 1008;
constexpr int IDC_ABOUT_BUTTON = 1009;
constexpr int IDC_LOAD_RAW = 1010;
constexpr int IDC_X_THEN_Y = 1011;
constexpr int IDC_Y_THEN_X = 1012;

// Data window controls.
constexpr int IDC_QUAT_VIEW = 1000;
constexpr int IDC_INFO = 1001;
constexpr int IDC_SAVE_DATA = 1002;
constexpr int IDC_PREVIEW = 1003;
