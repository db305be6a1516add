// The six products, top to bottom as on the panel, under the API's keys.
export const PRODUCTS = [
  { key: 'sp98', label: 'SP98' },
  { key: 'sp95', label: 'SP95' },
  { key: 'super', label: 'SUPER' },
  { key: 'go', label: 'GO' },
  { key: 'gpl', label: 'GPL' },
  { key: 'go_froid', label: 'GO froid' },
];
