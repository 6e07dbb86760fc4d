// The content and surface flag bits of the world map's shader records, the
// words shader scripts set with their surface parameters. Collision, the
// renderer, the bot library and the game modules all test them.
#pragma once

// Content flags: what a brush is made of.
#define CONTENTS_SOLID            0x1
#define CONTENTS_LAVA             0x8
#define CONTENTS_SLIME            0x10
#define CONTENTS_WATER            0x20
#define CONTENTS_FOG              0x40
#define CONTENTS_MISSILECLIP      0x80
#define CONTENTS_AREAPORTAL       0x8000
#define CONTENTS_PLAYERCLIP       0x10000
#define CONTENTS_MONSTERCLIP      0x20000
#define CONTENTS_CLUSTERPORTAL    0x100000
#define CONTENTS_DONOTENTER       0x200000
#define CONTENTS_DONOTENTER_LARGE 0x400000
#define CONTENTS_ORIGIN           0x1000000
// Contents of the temporary box model unless CM_SetBoxContents says else.
#define BODY_CONTENTS             0x2000000
#define CONTENTS_DETAIL           0x8000000
#define CONTENTS_STRUCTURAL       0x10000000
#define CONTENTS_TRANSLUCENT      0x20000000
#define CONTENTS_NODROP           0x80000000u

// Surface flags: how a face behaves and looks.
#define SURF_NODAMAGE           0x1
#define SURF_SLICK              0x2
#define SURF_SKY                0x4
#define SURF_LADDER             0x8
#define SURF_NOIMPACT           0x10
#define SURF_NOMARKS            0x20
#define SURF_CERAMIC            0x40
#define SURF_NODRAW             0x80
#define SURF_HINT               0x100
#define SURF_NOLIGHTMAP         0x400
#define SURF_POINTLIGHT         0x800
#define SURF_METALSTEPS         0x1000
#define SURF_NOSTEPS            0x2000
#define SURF_NONSOLID           0x4000
#define SURF_LIGHTFILTER        0x8000
#define SURF_ALPHASHADOW        0x10000
#define SURF_NODLIGHT           0x20000
#define SURF_WOODSTEPS          0x40000
#define SURF_GRASSSTEPS         0x80000
#define SURF_GRAVELSTEPS        0x100000
#define SURF_GLASS              0x200000
#define SURF_SNOWSTEPS          0x400000
#define SURF_ROOFSTEPS          0x800000
#define SURF_RUBBLE             0x1000000
#define SURF_CARPETSTEPS        0x2000000
#define SURF_MONSTERSLICK       0x4000000
#define SURF_MONSTERSLICK_WEST  0x8000000
#define SURF_MONSTERSLICK_NORTH 0x10000000
#define SURF_MONSTERSLICK_EAST  0x20000000
#define SURF_MONSTERSLICK_SOUTH 0x40000000
