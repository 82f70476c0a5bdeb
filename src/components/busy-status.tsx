/** A live text for screen readers that a task is running. */
export function BusyStatus({ busy, text = 'در حال انجام…' }: { busy: boolean; text?: string }) {
  return (
    <div className="visually-hidden" role="status">
      {busy ? text : ''}
    </div>
  );
}
