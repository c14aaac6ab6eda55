import { Fragment } from 'react';

// The invisible characters that set or turn the direction of the text around them: the embeddings,
// the pop and the overrides (U+202A–U+202E), the isolates (U+2066–U+2069) and the three marks
// (U+200E, U+200F, U+061C). Isolating a value keeps them from reordering its neighbours, but inside
// the value they still turn it around: "ana" U+202E "moc.olpmeje@" reads as "ana@ejemplo.com".
const DIRECTION_CONTROL = '[\\u061C\\u200E\\u200F\\u202A-\\u202E\\u2066-\\u2069]';
const EVERY_CONTROL = new RegExp(DIRECTION_CONTROL, 'gu');
// Split with the control kept: the parts at odd places are the controls.
const AROUND_CONTROLS = new RegExp(`(${DIRECTION_CONTROL})`, 'u');

/** The visible form of one direction control: its code point, as "⟨U+202E⟩". */
export function directionControlMark(control: string): string {
  const code = control.codePointAt(0) ?? 0;
  return `\u27E8U+${code.toString(16).toUpperCase().padStart(4, '0')}\u27E9`;
}

/** A value as plain text (a tooltip), every direction control in it written as its visible mark. */
export function withDirectionMarks(value: string): string {
  return value.replace(EVERY_CONTROL, directionControlMark);
}

/** A value with its direction controls left out, for where one character stands for it. */
export function withoutDirectionControls(value: string): string {
  return value.replace(EVERY_CONTROL, '');
}

export interface DirectionMarkedTextProps {
  /** A value the person typed (a credential's name, address or user name), exactly as stored. */
  text: string;
}

/**
 * A value as the page shows it: the text in its own direction, each invisible direction control in
 * it replaced by its mark in the muted colour. The mark is written left to right and set apart, so
 * it neither turns around nor decides the direction of the value around it. What is stored, copied
 * or edited stays the value itself; only the drawing changes.
 */
export function DirectionMarkedText({ text }: DirectionMarkedTextProps) {
  const parts = text.split(AROUND_CONTROLS);
  if (parts.length === 1) return text;
  return parts.map((part, index) =>
    index % 2 === 0 ? (
      <Fragment key={index}>{part}</Fragment>
    ) : (
      <span key={index} dir="ltr" data-direction-mark="" className="text-text-muted">
        {directionControlMark(part)}
      </span>
    ),
  );
}
