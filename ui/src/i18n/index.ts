export * from './text';
export * from './format';
export * from './lang';
export * from './LanguageSwitch';
export * from './phrase';
