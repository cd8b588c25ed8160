// The page's named colours: a hue and a step, defined in Oklch; `srgb` is
// that value converted and clipped to sRGB, for drawing outside style sheets.
// The style sheet's theme declares the same tokens (app/styles.css).
export const palette = {
  'slate-100': { oklch: 'oklch(96.8% .007 247.896)', srgb: '#f1f5f9' },
  'slate-200': { oklch: 'oklch(92.9% .013 255.508)', srgb: '#e2e8f0' },
  'slate-300': { oklch: 'oklch(86.9% .022 252.894)', srgb: '#cad5e2' },
  'slate-400': { oklch: 'oklch(70.4% .04 256.788)', srgb: '#90a1b9' },
  'slate-500': { oklch: 'oklch(55.4% .046 257.417)', srgb: '#62748e' },
  'slate-600': { oklch: 'oklch(44.6% .043 257.281)', srgb: '#45556c' },
  'slate-700': { oklch: 'oklch(37.2% .044 257.287)', srgb: '#314158' },
  'slate-800': { oklch: 'oklch(27.9% .041 260.031)', srgb: '#1d293d' },
  'slate-900': { oklch: 'oklch(20.8% .042 265.755)', srgb: '#0f172b' },
  'slate-950': { oklch: 'oklch(12.9% .042 264.695)', srgb: '#020618' },
  'blue-100': { oklch: 'oklch(93.2% .032 255.585)', srgb: '#dbeafe' },
  'blue-200': { oklch: 'oklch(88.2% .059 254.128)', srgb: '#bedbff' },
  'blue-300': { oklch: 'oklch(80.9% .105 251.813)', srgb: '#8ec5ff' },
  'blue-400': { oklch: 'oklch(70.7% .165 254.624)', srgb: '#51a2ff' },
  'blue-500': { oklch: 'oklch(62.3% .214 259.815)', srgb: '#2b7fff' },
  'blue-600': { oklch: 'oklch(54.6% .245 262.881)', srgb: '#155dfc' },
  'indigo-600': { oklch: 'oklch(51.1% .262 276.966)', srgb: '#4f39f6' },
  'violet-200': { oklch: 'oklch(89.4% .057 293.283)', srgb: '#ddd6ff' },
  'violet-300': { oklch: 'oklch(81.1% .111 293.571)', srgb: '#c4b4ff' },
  'violet-400': { oklch: 'oklch(70.2% .183 293.541)', srgb: '#a684ff' },
  'violet-500': { oklch: 'oklch(60.6% .25 292.717)', srgb: '#8e51ff' },
  'sky-400': { oklch: 'oklch(74.6% .16 232.661)', srgb: '#00bcff' },
  'sky-500': { oklch: 'oklch(68.5% .169 237.323)', srgb: '#00a6f4' },
  'sky-600': { oklch: 'oklch(58.8% .158 241.966)', srgb: '#0084d1' },
  'emerald-300': { oklch: 'oklch(84.5% .143 164.978)', srgb: '#5ee9b5' },
  'emerald-400': { oklch: 'oklch(76.5% .177 163.223)', srgb: '#00d492' },
  'emerald-500': { oklch: 'oklch(69.6% .17 162.48)', srgb: '#00bc7d' },
  'amber-300': { oklch: 'oklch(87.9% .169 91.605)', srgb: '#ffd230' },
  'amber-400': { oklch: 'oklch(82.8% .189 84.429)', srgb: '#ffb900' },
  'amber-500': { oklch: 'oklch(76.9% .188 70.08)', srgb: '#fe9a00' },
  'amber-600': { oklch: 'oklch(66.6% .179 58.318)', srgb: '#e17100' },
  'red-200': { oklch: 'oklch(88.5% .062 18.334)', srgb: '#ffc9c9' },
  'red-300': { oklch: 'oklch(80.8% .114 19.571)', srgb: '#ffa2a2' },
  'red-400': { oklch: 'oklch(70.4% .191 22.216)', srgb: '#ff6467' },
  'red-500': { oklch: 'oklch(63.7% .237 25.331)', srgb: '#fb2c36' },
  'red-600': { oklch: 'oklch(57.7% .245 27.325)', srgb: '#e7000b' },
} as const;

export type PaletteToken = keyof typeof palette;

export const pageBackground = '#0b0f17';
export const bodyText = '#e2e8f0';
